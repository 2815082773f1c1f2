"""The generated status page says what the library answers: every solution
status row's text is what ZLMgetstatstring gives for the code, the named
constants have the row's value, and every error row's message is the text
ZLMgeterrorstring gives for the code."""
import os
import re
import unittest

import zelmo

raw = zelmo.raw
SRC = os.environ.get("ZELMO_SOURCE_DIR",
                     os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def section_rows(text, title):
    """The cells of each table row of the section with that title."""
    body = text.split("\n## " + title + "\n", 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in body.splitlines():
        if line.startswith("| ") and not line.startswith("| Code") and not line.startswith("|---"):
            rows.append([c.strip().replace("\\|", "|") for c in line.strip("|").split(" | ")])
    return rows


class StatusPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SRC, "docs", "status-codes.md"), encoding="utf-8") as f:
            cls.text = f.read()

    def test_solution_statuses_are_the_library_texts(self):
        rows = section_rows(self.text, "Solution statuses")
        self.assertGreater(len(rows), 60)
        with zelmo.Env() as env:
            for code, names, text in rows:
                self.assertEqual(raw.ZLMXgetstatstring(env._e, int(code), []), text, code)
                for name in re.findall(r"`(\w+)`", names):
                    self.assertEqual(getattr(raw, name), int(code), name)
            # A code the table does not list has no text.
            listed = {int(r[0]) for r in rows}
            for code in (0, 7, 99, 200, 1000):
                self.assertNotIn(code, listed)
                self.assertIsNone(raw.ZLMXgetstatstring(env._e, code, []), code)

    def test_error_messages_are_the_library_texts(self):
        rows = section_rows(self.text, "Error codes")
        self.assertGreater(len(rows), 200)
        for code, name, message in rows:
            got = raw.ZLMXgeterrorstring(None, int(code), [])
            self.assertIsNotNone(got, code)
            self.assertEqual(got.replace("`", "'"), "ZELMO Error %5d: %s.\n" % (int(code), message), code)
            if name.startswith("`"):
                self.assertEqual(getattr(raw, name.strip("`")), int(code), name)


if __name__ == "__main__":
    unittest.main()
