#pragma once

#include <string>
#include <vector>

#include "ShardMerge.h"

// Joins the UK MIDAS event-by-event files that UKMidasFileWriter wrote in the shards of a run, in
// shard order, into the file one run writes: the events packed again into blocks of the shards'
// size, numbered from 0, so that no block is left part-filled at a shard's end. Scratch files: the
// first shard's file becomes the joined one, its last block filled up and the rest appended.
// False with one line naming the file at fault; output is then not left behind.
bool joinEbyeFiles(const std::vector<std::string>& shardFiles, const std::string& output, ShardFiles use,
                   std::string& error);
