#!/usr/bin/python3
"""read_ppm of tests/sway_session.py: a whole PPM is read, anything cut short
or malformed raises instead of spinning (ctest's timeout would be the only
end)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sway_session import read_ppm  # noqa: E402

WHOLE = b"P6\n# a comment\n2 1\n255\n" + bytes([1, 2, 3, 4, 5, 6])


class ReadPpm(unittest.TestCase):
    def test_a_whole_ppm(self):
        self.assertEqual(read_ppm(WHOLE), (2, 1, bytes([1, 2, 3, 4, 5, 6])))

    def test_every_cut_of_it_raises(self):
        for end in range(len(WHOLE)):
            with self.subTest(end=end):
                with self.assertRaises(ValueError):
                    read_ppm(WHOLE[:end])

    def test_malformed_headers_raise(self):
        for data in [b"P5\n2 1\n255\n" + bytes(6), b"P6\n2 1\n65535\n" + bytes(12), b"P6\nx 1\n255\n" + bytes(6),
                     b"P6\n# no end"]:
            with self.subTest(data=data):
                with self.assertRaises(ValueError):
                    read_ppm(data)


if __name__ == "__main__":
    unittest.main()
