#!/usr/bin/env python3
"""The Kubernetes example, checked offline: the manifest against the API's schema of a Job (npm's
kubernetes-models, read with js-yaml), then for the shape that batch needs of it: an Indexed Job
whose ULVANO_SHARDS is its completions, whose pods run batch --shard auto with the out-dir on the
shared volume and the key from a Secret, and start again on their own index; and the guide shows
the same manifest. Without node or the two packages (scripts/setup installs them) it says it is
skipped, with the reason, and ends with status 77.

    manifest_test.py MANIFEST GUIDE TOOLS
"""
import os
import shutil
import subprocess
import sys

manifest, guide, tools = (os.path.abspath(a) for a in sys.argv[1:4])


def skip(reason):
    print("skipped:", reason)
    sys.exit(77)


node = shutil.which("node")
if not node:
    skip("no node to run the schema check")
for package in ("kubernetes-models", "js-yaml"):
    if not os.path.isfile(os.path.join(tools, "node_modules", package, "package.json")):
        skip(f"npm's {package} is not in {tools} (scripts/setup installs it)")

check = r"""
import { Job } from 'kubernetes-models/batch/v1';
import yaml from 'js-yaml';
import fs from 'fs';

const [manifest, guide] = process.argv.slice(1);
const failures = [];
const doc = yaml.load(fs.readFileSync(manifest, 'utf8'));
try {
  new Job(doc).validate();
} catch (e) {
  failures.push('not a valid Job: ' + e.message);
}
const spec = doc.spec ?? {};
const pod = spec.template?.spec ?? {};
const container = (pod.containers ?? [])[0] ?? {};
const env = Object.fromEntries((container.env ?? []).map((v) => [v.name, v]));
const args = container.args ?? [];
const at = (name) => args[args.indexOf(name) + 1];
const mounts = container.volumeMounts ?? [];
const expect = (ok, what) => { if (!ok) failures.push(what); };
expect(spec.completionMode === 'Indexed', 'completionMode is not Indexed');
expect(Number.isInteger(spec.completions) && spec.completions > 0, 'no completions');
expect(Number.isInteger(spec.parallelism), 'no parallelism');
expect(env.ULVANO_SHARDS?.value === String(spec.completions), 'ULVANO_SHARDS is not the completions');
expect(env.ULVANO_API_KEY?.valueFrom?.secretKeyRef?.name, 'the key does not come from a Secret');
expect(Number.isInteger(spec.backoffLimitPerIndex), 'no backoffLimitPerIndex');
expect(pod.restartPolicy === 'Never', 'backoffLimitPerIndex needs restartPolicy Never');
expect(args[0] === 'batch' && at('--shard') === 'auto', 'the pods do not run batch --shard auto');
expect(args.includes('--max-spend'), 'no budget for the job');
const outDir = at('--out-dir') ?? '';
const shared = mounts.find((m) => outDir.startsWith(m.mountPath + '/'));
const volume = (pod.volumes ?? []).find((v) => v.name === shared?.name);
expect(volume?.persistentVolumeClaim, 'the out-dir is not on a shared volume');

const blocks = [...fs.readFileSync(guide, 'utf8').matchAll(/^```yaml\n([\s\S]*?)^```/gm)].map((m) => m[1]);
expect(blocks.some((b) => JSON.stringify(yaml.load(b)) === JSON.stringify(doc)), 'the guide shows another manifest');
for (const f of failures) console.log('FAIL', f);
console.log(failures.length + ' failed');
process.exit(failures.length ? 1 : 0);
"""
result = subprocess.run([node, "--input-type=module", "-e", check, manifest, guide], cwd=tools)
sys.exit(result.returncode)
