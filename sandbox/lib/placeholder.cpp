// Replaced by the sandbox's own sources.
