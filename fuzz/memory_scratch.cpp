// The scratch directory of the targets that make and sync files for every input, in memory where
// there is a memory file system, which makes each run several times faster.
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ulvano::fuzz::preferMemory();
  ulvano::fuzz::sharedScratch();
  return 0;
}
