#pragma once

// Runs divided into shards: separate processes that each run the whole chain on one block of the
// source's events, every one into a folder of its own with a manifest, and the joining of those
// folders into what one run writes.

#include <cstdint>
#include <string>
#include <vector>

#include "Chain.h"
#include "ShardMerge.h"

namespace zephor_host {

// Name of the manifest a shard leaves in its output folder.
constexpr const char* kManifestName = "shard.manifest";

// "I/N" with 1 <= I <= N. False with what is expected.
bool parseShard(const std::string& text, ShardChoice& shard, std::string& error);

// A checksum of a file's bytes (64-bit FNV-1a over 8-byte words), as 16 hexadecimal digits. False when
// unreadable.
bool fileChecksum(const std::string& path, std::string& checksum, std::uint64_t& size, std::string& error);

// Identity of a run: its provenance (the program, the chain's text, the settings of the command
// line, the seeds and conditions), the event limit and the events skipped. Shards whose identities
// differ are not parts of one run.
std::string chainIdentity(const std::string& provenance, long long eventLimit, long long skip);

struct ManifestFile {
    std::string path;  // relative to the shard's folder
    std::uint64_t size = 0;
    std::string checksum;
    std::string instance;  // the writer; empty for a file copied as it is (a picture)
    std::string library;   // the writer's library, whose hook joins the file
};

struct Manifest {
    std::string folder;  // where it was read
    std::string chainId;
    std::string chainFile;
    std::vector<std::string> overrides;
    std::string chainText;
    ShardChoice shard;
    long long totalEvents = 0;
    long long firstEvent = 0;
    long long eventsRead = 0;
    std::vector<std::pair<std::string, unsigned long long>> sent;
    std::vector<ManifestFile> files;
};

// Checksum of a file that is checked by its size only (kUntakenChecksum in a manifest).
constexpr const char* kUntakenChecksum = "-";

// Lists every file of the shard's output folder, with its writer when a writer of the chain wrote
// it, and writes the manifest under a temporary name until complete. Without checksumWritten, the
// writers' files get no checksum and are checked by size only: a shard run by --jobs, whose folder
// is the run's own and is joined moments later, so that the joining reads each file once.
bool writeManifest(const std::string& folder, Manifest manifest, const std::vector<WrittenFile>& written,
                   bool checksumWritten, std::string& error);
bool readManifest(const std::string& folder, Manifest& manifest, std::string& error);

// Joins shard folders into output: refusals (shards of different chains, a missing or repeated
// shard, a file that does not match its manifest) are configuration errors; returns the exit
// status. On success, totals hold the events read and the sends of every output. Scratch folders
// (those of --jobs, removed afterwards) give up their files to the joined ones.
int mergeShardFolders(const std::vector<std::string>& folders, const std::string& output, bool quiet,
                      RunRecord* totals = nullptr, ShardFiles use = ShardFiles::Kept);

}  // namespace zephor_host
