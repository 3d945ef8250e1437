"""scripts/plot-quality on the quality report of a real run of the main job.

Run by ctest with ZEPHOR_PROGRAM (the host) and SOURCE_DIR (the repository) in the environment.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["SOURCE_DIR"]
PLOT = os.path.join(SOURCE, "scripts", "plot-quality")
PICTURES = {"quality-residuals.png": (800, 320), "quality-efficiency.png": (800, 320),
            "quality-hits.png": (800, 320)}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def core_from_bins(residuals, share=0.68):
    """The 68 % core as the layout in the file describes it."""
    width, bins = residuals["bin_width"], residuals["bins"]
    absolute = [0] * bins
    for side in ("positive", "negative"):
        for index, count in residuals[side]:
            absolute[index] += count
    target, below = share * residuals["count"], 0
    for i, count in enumerate(absolute):
        if count and below + count >= target:
            return width * (i + (target - below) / count)
        below += count
    return float("inf")


class PlotQualityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zephor_plot_")
        run = subprocess.run([os.environ["ZEPHOR_PROGRAM"], "run", "examples/default.toml", "-n", "400",
                              "--output", cls.folder], cwd=SOURCE, capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        cls.json = os.path.join(cls.folder, "quality.json")
        with open(cls.json) as f:
            cls.report = json.load(f)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_writes_its_pictures_beside_the_report(self):
        run = subprocess.run([sys.executable, PLOT, self.json], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        written = sorted(os.path.basename(line) for line in run.stdout.split())
        self.assertEqual(written, sorted(PICTURES))
        for name, size in PICTURES.items():
            path = os.path.join(self.folder, name)
            self.assertEqual(png_size(path), size, name)
            self.assertLess(os.path.getsize(path), 200_000, name)

    def test_the_histograms_give_the_figures_of_the_report(self):
        h = self.report["histograms"]
        for name in ("z0", "slope"):
            residuals = h[f"{name}_residual"]
            self.assertEqual(residuals["count"], self.report["found_tracks"])
            self.assertAlmostEqual(core_from_bins(residuals) / self.report[f"{name}_core68"], 1.0, places=7)
            self.assertAlmostEqual(residuals["sum"] / residuals["finite"], self.report[f"{name}_mean"], places=6)
        for place in ("true_angle", "true_z0", "true_sector"):
            total, found = h[place]["total"], h[place]["found"]
            self.assertEqual(sum(total["counts"]) + total["below"] + total["above"],
                             self.report["true_tracks_in_acceptance"], place)
            self.assertEqual(sum(found["counts"]) + found["below"] + found["above"], self.report["found_tracks"], place)
        hits = h["hits_per_track"]
        self.assertEqual(sum(hits["counts"]) + hits["above"], self.report["reconstructed_tracks"])

    def test_a_report_without_histograms_is_refused_in_one_line(self):
        old = os.path.join(self.folder, "old.json")
        with open(old, "w") as f:
            json.dump({"events": 1}, f)
        run = subprocess.run([sys.executable, PLOT, old], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertIn("holds no histograms", run.stderr)


if __name__ == "__main__":
    unittest.main()
