"""Runs the end-to-end tests of one file for ctest, verbosely: exit status 0 when they all
passed, 1 when one failed, and SKIPPED when none failed but one or more were skipped (their
reasons are in the output), which ctest shows as a skipped test instead of a passed one.

    python3 run_file.py window_message_test"""

import sys
import unittest

SKIPPED = 77  # tests/CMakeLists.txt gives ctest this as the tests' SKIP_RETURN_CODE


def main():
    result = unittest.main(module=None, argv=[sys.argv[0], "-v", *sys.argv[1:]], exit=False).result
    if not result.wasSuccessful():
        return 1
    return SKIPPED if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
