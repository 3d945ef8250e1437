"""Hdf5Writer's files read back through python/zephor_h5.

Run by ctest with PYTHONPATH holding python/, and the environment naming the programs:
ZEPHOR_SAMPLE_EVENTS (writes the same events as an event table and an HDF5 file) and
ZEPHOR_PROGRAM (the host, for whole chains).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

import zephor_h5

DTYPES = {"short": np.int16, "ushort": np.uint16, "uint32": np.uint32, "uint64": np.uint64,
          "float": np.float32, "double": np.float64, "string": object}
ESCAPES = {"\\\\": "\\", "\\t": "\t", "\\n": "\n", "\\r": "\r"}


def unescape(field):
    if field == "\\e":
        return ""
    return re.sub(r"\\[\\tnr]", lambda m: ESCAPES[m.group(0)], field)


def read_event_table(path):
    """{column: (element word, [entries of each event])} and the event numbers, as the
    event table's header comment describes the format."""
    with open(path, encoding="utf-8", newline="\n") as f:
        lines = f.read().split("\n")
    header = lines[0].split("\t")
    columns = [field.split(":") for field in header[1:]]
    numbers, entries = [], {name: [] for name, _ in columns}
    for line in lines[1:]:
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        number = int(fields[0])
        if not numbers or numbers[-1] != number:
            numbers.append(number)
            for name, _ in columns:
                entries[name].append([])
        for (name, word), field in zip(columns, fields[1:]):
            if field == "":
                continue
            if word == "string":
                entries[name][-1].append(unescape(field))
            else:
                entries[name][-1].append(DTYPES[word](field) if word in ("float", "double") else int(field))
    return numbers, {name: (word, entries[name]) for name, word in columns}


def same_values(got, want, word):
    if word == "string":
        return list(got) == list(want)
    want = np.array(want, dtype=DTYPES[word])
    if got.dtype != want.dtype or got.shape != want.shape:
        return False
    if word in ("float", "double"):  # NaN equals NaN, and -0 is not 0
        return np.array_equal(got, want, equal_nan=True) and np.array_equal(np.signbit(got), np.signbit(want))
    return np.array_equal(got, want)


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zephor_h5_")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)


class SampleEventsTest(Folder):
    """The same events through both writers: every column type, an event without entries,
    a column that comes late, texts with tabs and characters beyond ASCII."""

    def setUp(self):
        super().setUp()
        subprocess.run([os.environ["ZEPHOR_SAMPLE_EVENTS"], self.folder], check=True)
        self.h5 = self.path("events.h5")

    def test_every_column_equals_what_the_event_table_holds(self):
        numbers, table = read_event_table(self.path("events.tsv"))
        columns = zephor_h5.read_columns(self.h5)
        self.assertEqual(list(columns["event"].values), numbers)
        self.assertEqual(sorted(table), ["ADCValue", "Pedestal", "PointPart_s", "Sector", "StartSec",
                                         "Time", "Words", "r", "slope"])
        for name, (word, events) in table.items():
            values, offsets = columns[name]
            self.assertEqual(len(offsets), len(numbers) + 1, name)
            if word != "string":
                self.assertEqual(values.dtype, np.dtype(DTYPES[word]), name)
            for i, want in enumerate(events):
                got = values[offsets[i]:offsets[i + 1]]
                self.assertTrue(same_values(got, want, word), f"{name}, event {numbers[i]}: {got!r} vs {want!r}")

    def test_a_late_column_holds_no_entries_for_the_events_before_it(self):
        late = zephor_h5.read_columns(self.h5, ["rcalib"])["rcalib"]
        self.assertEqual(list(late.offsets), [0, 0, 0, 0, 1])
        self.assertEqual(list(late.values), [24.5])

    def test_texts_come_back_as_they_were_written(self):
        texts = zephor_h5.read_columns(self.h5, ["PointPart_s"])["PointPart_s"].values
        self.assertEqual(list(texts), ["tab\there", "Zürich ✓ 電子", "", "line\nbreak\r", "back\\slash", "track0"])

    def test_hits_are_the_columns_with_as_many_entries_as_r_in_every_event(self):
        hits = zephor_h5.read_hits(self.h5)
        self.assertEqual(sorted(hits.columns),
                         ["ADCValue", "Pedestal", "PointPart_s", "Sector", "Time", "event", "r"])
        self.assertEqual(list(hits["event"]), [11, 11, 11, 20, 20, 21])
        self.assertEqual(list(hits["Sector"]), [-32768, 32767, 99, 3, 4, 5])
        self.assertEqual(hits["ADCValue"].dtype, np.uint16)

    def test_tracks_are_the_columns_with_as_many_entries_as_slope_numbered_in_their_event(self):
        tracks = zephor_h5.read_tracks(self.h5)
        self.assertEqual(list(tracks.columns), ["event", "track", "StartSec", "slope"])
        self.assertEqual(list(tracks["event"]), [11, 11, 20, 21])
        self.assertEqual(list(tracks["track"]), [0, 1, 0, 0])
        self.assertEqual(list(tracks["StartSec"]), [0, 7, 3, 5])

    def test_asking_for_a_missing_column_names_those_there_are(self):
        with self.assertRaisesRegex(KeyError, "no column nothere; its columns: ADCValue, Pedestal"):
            zephor_h5.read_columns(self.h5, ["r", "nothere"])

    def test_the_module_run_as_a_program_prints_what_the_file_holds(self):
        run = subprocess.run([sys.executable, "-m", "zephor_h5", self.h5], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0], f"{self.h5}: 4 events, numbers 11 to 21")
        rows = {line.split()[0]: line.split()[1:] for line in lines if line.startswith("  ") and ":" not in line}
        self.assertEqual(rows["Words"], ["uint32", "6", "0", "to", "5"])
        self.assertEqual(rows["ADCValue"], ["uint16", "6", "0", "to", "3", "per", "hit"])
        self.assertEqual(rows["slope"], ["float64", "4", "0", "to", "2", "per", "track"])
        self.assertEqual(rows["PointPart_s"][:2], ["string", "6"])

    def test_the_program_refuses_a_file_that_is_not_an_event_file_in_one_line(self):
        with open(self.path("notes.h5"), "w") as f:
            f.write("not HDF5")
        run = subprocess.run([sys.executable, "-m", "zephor_h5", self.path("notes.h5"), self.h5],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertIn("notes.h5", run.stderr)
        self.assertIn("4 events", run.stdout, "the good file is still described")


CHAIN = """
[run]
events = {events}

[[instance]]
name = "sim"
library = "ZephorSim"
inputs = {{ seed = 5, events = 0 }}

[[instance]]
name = "vf48"
library = "ZephorFromVF"

[[instance]]
name = "tracker"
library = "ZephorTracker"

[[instance]]
name = "h5"
library = "Hdf5Writer"
inputs = {{ file = "run/events.h5" }}

[[connection]]
from = "sim:vf48"
to = "vf48:vf_fevent"

[[connection]]
from = "vf48:fevent"
to = "tracker:fevent"

[[connection]]
from = "tracker:fevent"
to = "h5:event"

[[connection]]
from = "tracker:special"
to = "h5:event"
"""


def consistent(test, path):
    """Every column has one offset more than events, and its last offset is its length."""
    columns = zephor_h5.read_columns(path)
    events = len(columns["event"].values)
    for name, (values, offsets) in columns.items():
        test.assertEqual(len(offsets), events + 1, name)
        test.assertEqual(offsets[-1], len(values), name)
        test.assertTrue(np.all(np.diff(offsets) >= 0), name)
    return columns


@unittest.skipUnless(os.environ.get("ZEPHOR_PROGRAM"), "the host program is not built")
class ChainTest(Folder):
    def chain(self, events):
        path = self.path("chain.toml")
        with open(path, "w") as f:
            f.write(CHAIN.format(events=events))
        return path

    def test_a_run_of_the_track_finder_reads_back_as_hits_and_tracks(self):
        chain = self.chain(200)
        run = subprocess.run([os.environ["ZEPHOR_PROGRAM"], "run", chain, "--output", self.folder],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        path = self.path("run/events.h5")
        columns = consistent(self, path)
        self.assertEqual(len(columns["event"].values), 200)

        import h5py
        with h5py.File(path, "r") as f:
            with open(chain) as text:
                self.assertEqual(f.attrs["chain"], text.read())
            self.assertEqual(f.attrs["version"], "zephor 0.1.0")

        hits, tracks = zephor_h5.read_hits(path), zephor_h5.read_tracks(path)
        self.assertEqual(len(hits), len(columns["r"].values))
        self.assertEqual(len(tracks), len(columns["slope"].values))
        for name in ("Sector", "Pad", "Energy", "trackNo", "dr", "true_track", "PointPart_s"):
            self.assertIn(name, hits.columns)
        for name in ("z0", "angle", "correl", "StartSec", "EndSec"):
            self.assertIn(name, tracks.columns)
        self.assertNotIn("true_z0", tracks.columns, "one entry per true track, not per track found")
        # Every hit on a track names a track of its own event.
        per_event = tracks.groupby("event")["track"].max()
        on_track = hits[hits["trackNo"] >= 0]
        self.assertTrue((on_track["trackNo"].values <= per_event.loc[on_track["event"]].values).all())

    def test_an_interrupted_run_leaves_a_complete_file_under_its_own_name(self):
        chain = self.chain(0)  # no end: only Ctrl-C stops it
        run = subprocess.Popen([os.environ["ZEPHOR_PROGRAM"], "run", chain, "--output", self.folder],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # Written under a temporary name beside its own: ".events.h5.<process id>.part".
        partial = self.path("run/.events.h5.%d.part" % run.pid)
        deadline = time.monotonic() + 60
        while not os.path.exists(partial) and time.monotonic() < deadline and run.poll() is None:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(partial))
        time.sleep(1.0)  # several chunks' worth of events
        run.send_signal(signal.SIGINT)  # to the program alone, as a terminal's Ctrl-C reaches it once
        _, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 130, err)
        ended = re.search(r"Interrupted; the run ended after event (\d+)\.", err)
        self.assertIsNotNone(ended, err)
        self.assertFalse(os.path.exists(partial))
        columns = consistent(self, self.path("run/events.h5"))
        self.assertEqual(len(columns["event"].values), int(ended.group(1)))
        self.assertGreater(len(columns["event"].values), 0)


if __name__ == "__main__":
    unittest.main()
