"""The gas-table generator: the checked-in tables are its output, and it refuses tables that break
the rules the radius formulas need."""

import contextlib
import importlib.util
import io
import os
import unittest

COMMON = os.path.join(os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                      "converters", "common")


def load_generator():
    module_spec = importlib.util.spec_from_file_location("make_gas_tables", os.path.join(COMMON, "make_gas_tables.py"))
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def run(generator):
    """The generator's output and exit status."""
    out, err = io.StringIO(), io.StringIO()
    status = 0
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            generator.main()
        except SystemExit as stop:
            status = stop.code
    return out.getvalue(), err.getvalue(), status


class GeneratorTest(unittest.TestCase):
    def test_checked_in_tables_are_the_generators_output(self):
        text, _, status = run(load_generator())
        self.assertEqual(status, 0)
        with open(os.path.join(COMMON, "GasTables.cpp")) as tables:
            self.assertEqual(text, tables.read(), "GasTables.cpp differs: run make_gas_tables.py again")

    def test_refuses_tables_that_break_the_radius_rules(self):
        # Measured rows that break a rule, each with the words of the refusal.
        cases = {
            "HeCO2 pole inside the drift": (
                "MEASURED_HE", 8.0, lambda p: p[:2] + ["1.0"] + p[3:], "pole p2"),
            "HeCO2 radius rising with the drift time": (
                "MEASURED_HE", 8.0, lambda p: ["30.0"] + p[1:], "does not fall"),
            "IsoB square root undefined before p10": (
                "MEASURED_ISOB", 8.0, lambda p: p[:5] + ["2.0", "2.2", "2.1", "1.9"], "square root is undefined"),
            "IsoB drift times out of order": (
                "MEASURED_ISOB", 20.0, lambda p: p[:6] + ["0.7"] + p[7:], "p8 > p9 > p10"),
        }
        for what, (table, voltage, spoil, words) in cases.items():
            with self.subTest(what):
                generator = load_generator()
                measured = getattr(generator, table)
                measured[voltage] = " ".join(spoil(measured[voltage].split()))
                text, err, status = run(generator)
                self.assertEqual(status, 1)
                self.assertEqual(text, "", "nothing is written")
                self.assertIn(words, err)


if __name__ == "__main__":
    unittest.main()
