"""Runs one suite of the end-to-end tests. A suite whose tools are missing is
reported as skipped (exit 77, which CTest shows as Skipped) with the reason;
under CI, where every tool is installed, a missing one is a failure. Every
test has a time limit (the suite's TEST_SECONDS): a test that stalls is ended
with the stack of each thread, never left to hang."""

import faulthandler
import importlib
import shutil
import sys
import unittest

from harness import IN_CI

DEFAULT_TEST_SECONDS = 30


class TimedResult(unittest.TextTestResult):
    limit = DEFAULT_TEST_SECONDS

    def startTest(self, test):
        super().startTest(test)
        self.stream.flush()
        faulthandler.dump_traceback_later(self.limit, exit=True)

    def stopTest(self, test):
        faulthandler.cancel_dump_traceback_later()
        super().stopTest(test)


def main(name):
    module = importlib.import_module(name)
    missing = [tool for tool in getattr(module, "NEEDS", []) if shutil.which(tool) is None]
    if missing:
        print(f"SKIPPED {name}: needs {', '.join(missing)}, which is not installed")
        if IN_CI:
            print("and under CI nothing is skipped")
            return 1
        return 77
    TimedResult.limit = getattr(module, "TEST_SECONDS", DEFAULT_TEST_SECONDS)
    print(f"{name}: each test has {TimedResult.limit} s", file=sys.stderr, flush=True)
    runner = unittest.TextTestRunner(resultclass=TimedResult, verbosity=2)
    result = unittest.main(module=module, argv=[name], testRunner=runner, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
