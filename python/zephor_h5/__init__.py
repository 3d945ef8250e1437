"""Reads the HDF5 event files that the Hdf5Writer plug-in writes.

Layout of a file of N events:

    /event                  uint64[N], the event numbers
    /columns/NAME/values    every entry of column NAME, event after event
    /columns/NAME/offsets   uint64[N + 1]; event i holds values[offsets[i]:offsets[i + 1]]

Hits and tracks are told apart by their entry counts: a column is per hit when every
event holds as many of its entries as of the hit radius "r", and per track when every
event holds as many as of the track slope "slope" (the track finder's per-track results).
Other columns (the simulation's true tracks, raw readings of another length, ...) stay
in read_columns.

Uses h5py, numpy and pandas (Debian's python3-h5py, python3-numpy, python3-pandas).
"""

from collections import namedtuple

import h5py
import numpy as np
import pandas as pd

__all__ = ["Column", "read_columns", "read_hits", "read_tracks", "describe", "HIT_COLUMN", "TRACK_COLUMN"]

HIT_COLUMN = "r"  # one entry per hit in every ZEPHOR event
TRACK_COLUMN = "slope"  # one entry per track found
EVENT = "event"
TRACK = "track"  # added to read_tracks: the track's number in its event, as "trackNo" counts

Column = namedtuple("Column", ["values", "offsets"])
Column.__doc__ = "A column: all values in one array; event i holds values[offsets[i]:offsets[i + 1]]."


def _open(path):
    f = h5py.File(path, "r")
    if EVENT not in f or "columns" not in f:
        f.close()
        raise ValueError(f"{path}: not an event file: it lacks /event or /columns")
    return f


def _values(dataset):
    if h5py.check_string_dtype(dataset.dtype) is not None:
        # Bytes that are not UTF-8 come back unchanged (as surrogates) instead of failing.
        return np.asarray(dataset.asstr(encoding="utf-8", errors="surrogateescape")[()], dtype=object)
    return dataset[()]


def _column(group, name):
    values = _values(group[name]["values"])
    offsets = group[name]["offsets"][()].astype(np.int64)
    return Column(values, offsets)


def read_columns(path, names=None):
    """A dict of Column (values, offsets) by name: the chosen columns, or all of them.

    The key "event" holds the event numbers, one entry per event.
    """
    with _open(path) as f:
        numbers = f[EVENT][()]
        group = f["columns"]
        wanted = list(group.keys()) if names is None else [n for n in names if n != EVENT]
        missing = [n for n in wanted if n not in group]
        if missing:
            raise KeyError(f"{path}: no column {', '.join(missing)}; its columns: {', '.join(group.keys())}")
        columns = {EVENT: Column(numbers, np.arange(len(numbers) + 1, dtype=np.int64))}
        for name in wanted:
            columns[name] = _column(group, name)
        return columns


def _table(path, anchor, what, position=None):
    """One row per entry of the anchor column, with every column that has its entry counts;
    position, when given, names a column numbering the rows of each event from 0."""
    with _open(path) as f:
        group = f["columns"]
        if anchor not in group:
            raise ValueError(f"{path}: no column \"{anchor}\", so the file holds no {what}")
        numbers = f[EVENT][()]
        reference = group[anchor]["offsets"][()]
        counts = np.diff(reference.astype(np.int64))
        data = {EVENT: np.repeat(numbers, counts)}
        if position is not None and position not in group:
            starts = np.repeat(reference[:-1].astype(np.int64), counts)
            data[position] = np.arange(int(reference[-1]), dtype=np.int64) - starts
        for name in group.keys():
            offsets = group[name]["offsets"]
            if offsets.shape == reference.shape and np.array_equal(offsets[()], reference):
                data[name] = _values(group[name]["values"])
        return pd.DataFrame(data)


def read_hits(path):
    """A DataFrame with one row per hit: "event" and every per-hit column."""
    return _table(path, HIT_COLUMN, "hits")


def read_tracks(path):
    """A DataFrame with one row per track: "event", "track" (its number in the event, which
    the per-hit column "trackNo" refers to) and every per-track column."""
    return _table(path, TRACK_COLUMN, "tracks", position=TRACK)


def _type_word(dataset):
    if h5py.check_string_dtype(dataset.dtype) is not None:
        return "string"
    return dataset.dtype.name


def describe(path):
    """What the file holds, as lines of text."""
    with _open(path) as f:
        numbers = f[EVENT]
        count = numbers.shape[0]
        lines = [f"{path}: {count} events" + (f", numbers {numbers[0]} to {numbers[-1]}" if count else "")]
        for key in ("version", "run_number", "run_numbers"):
            if key in f.attrs:
                value = f.attrs[key]
                value = value.decode() if isinstance(value, bytes) else value
                if isinstance(value, np.ndarray):
                    value = " ".join(str(v) for v in value)
                lines.append(f"  {key}: {value}")
        if "chain" in f.attrs:
            chain = f.attrs["chain"]
            chain = chain.decode() if isinstance(chain, bytes) else chain
            lines.append(f"  chain: {len(chain.splitlines())} lines of chain file text (attribute \"chain\")")
        group = f["columns"]
        anchors = {}
        for anchor, kind in ((HIT_COLUMN, "hit"), (TRACK_COLUMN, "track")):
            if anchor in group:
                anchors[kind] = group[anchor]["offsets"][()]
        rows = []
        for name in group.keys():
            offsets = group[name]["offsets"][()]
            per_event = np.diff(offsets.astype(np.int64))
            kind = ""
            for k, reference in anchors.items():
                if offsets.shape == reference.shape and np.array_equal(offsets, reference):
                    kind = f"per {k}"
                    break
            spread = f"{per_event.min()} to {per_event.max()}" if count else "-"
            rows.append((name, _type_word(group[name]["values"]), str(int(offsets[-1])), spread, kind))
        header = ("column", "type", "entries", "per event", "")
        widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
        lines.append(f"{len(rows)} columns:")
        for row in [header] + rows:
            lines.append("  " + "  ".join(v.ljust(w) for v, w in zip(row, widths)).rstrip())
        return lines
