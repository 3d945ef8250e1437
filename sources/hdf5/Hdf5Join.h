#pragma once

#include <string>
#include <vector>

#include "ShardMerge.h"

// Joins the HDF5 event files that the shards of a run wrote, in shard order, into the file one run
// writes: /event and every column appended, offsets carried on, a column missing from a shard
// holding no entries for its events, the attributes of the first file kept and the run numbers
// of all gathered. Compressed at the deflate level of the first file. False with one line saying
// what is wrong; output is then not left behind. Scratch files are not copied whole: the first
// becomes the joined file and the others are appended to its datasets.
bool joinHdf5Files(const std::vector<std::string>& files, const std::string& output, ShardFiles use,
                   std::string& error);
