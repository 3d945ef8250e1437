#pragma once

// How every file a run writes comes to its name: it is written under a temporary name beside
// its own (".NAME.PID.part" in the same folder, so that the rename stays within one file
// system) and renamed only once it is complete. A run killed at any instant (SIGKILL, power
// loss) thus leaves no file under its own name that is short; at worst a ".part" file.
//
// A writer opens WritePath() after Begin, writes and closes it, then calls Finish (or Keep or
// Discard). Finish keeps the file unless the run failed (see HowTheRunEnds in EventSource.h):
// a failed run leaves no data file that looks complete, and the file a previous run left
// under that name stays as it was. Reports that say they are partial use Keep instead.
//
// The temporary names of unfinished files are kept in a list that RemoveUnfinishedFiles, safe
// to call from a signal handler, deletes: the host calls it when a second signal ends the
// program at once.
//
// Standard output ("-") and existing files that are not regular files (/dev/null, a named
// pipe) are written directly: there is nothing to rename, and a rename would replace them.
//
// A writer calls PushWritten now and then (after a block of a few hundred kilobytes or more): what
// it wrote is then sent to the disk in the background a few megabytes at a time, while the run goes
// on, so that bringing the whole file to the disk before the rename waits only for the last of it.
// Files of a shard that are removed once joined are never sent (see kScratchOutputKey).

#include <string>

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();  // discards a file that was begun but neither kept nor discarded
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Chooses where to write, making the folders the file needs unless told not to (a writer
    // whose folder vanishing is an error of its own). False with a message when a folder cannot
    // be made. Discards a file begun before.
    bool Begin(const std::string& finalPath, std::string& error, bool makeFolders = true);

    bool Begun() const { return begun; }
    const std::string& WritePath() const { return writePath; }
    const std::string& FinalPath() const { return finalPath; }
    // True when the file is written directly under its own name (see above).
    bool Direct() const { return direct; }

    // Gives the written file its own name. False with a message when the rename fails (the
    // temporary file is then removed).
    bool Keep(std::string& error);
    // Closes descriptor, open on WritePath(), and keeps the file when written is true and the
    // close succeeded; otherwise removes it. False with a message (already in error when written
    // is false) when the file was not kept.
    bool CloseAndKeep(int descriptor, bool written, std::string& error);
    // Starts sending to the disk, without waiting, what the file holds so far, once that is a few
    // megabytes more than was sent before. Does nothing for a file written in place or one that
    // is removed once joined.
    void PushWritten();
    // Removes what was written.
    void Discard();
    // Keeps the file unless the run failed; written tells whether the writer itself finished
    // the file without error. True when the file now stands under its own name.
    bool Finish(bool written, std::string& error);

private:
    void forget();
    // Starts sending bytes [from, to) of the file to the disk.
    void push(long long from, long long to);

    std::string finalPath;
    std::string writePath;
    bool begun = false;
    bool direct = false;
    int slot = -1;               // in the list of unfinished files, -1 when not listed
    bool pushing = false;        // sent to the disk while written (see PushWritten)
    int pushDescriptor = -1;     // open on writePath for PushWritten, -1 until needed
    long long pushedUpTo = 0;    // bytes of the file sent so far
    long long lastPushFrom = 0;  // where the last stretch sent begins
};

// The temporary name Begin chooses for a file: ".NAME.PID.part" in the file's folder.
std::string TemporaryNameOf(const std::string& finalPath);

// Deletes every file still under its temporary name. Async-signal-safe.
void RemoveUnfinishedFiles();
