"""Runs one suite of the end-to-end tests. A suite whose tools are missing is
reported as skipped (exit 77, which CTest shows as Skipped) with the reason;
under CI, where every tool is installed, a missing one is a failure."""

import importlib
import shutil
import sys
import unittest

from harness import IN_CI


def main(name):
    module = importlib.import_module(name)
    missing = [tool for tool in getattr(module, "NEEDS", []) if shutil.which(tool) is None]
    if missing:
        print(f"SKIPPED {name}: needs {', '.join(missing)}, which is not installed")
        if IN_CI:
            print("and under CI nothing is skipped")
            return 1
        return 77
    result = unittest.main(module=module, argv=[name, "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
