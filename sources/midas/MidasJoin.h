#pragma once

#include <string>
#include <vector>

#include "DecompressingReader.h"
#include "ShardMerge.h"

// The compression a MIDAS file's name asks for: .mid plain, .mid.gz gzip, .mid.lz4 LZ4 frame,
// .mid.bz2 bzip2. False for any other name.
bool midasCompressionOfName(const std::string& name, Compression& compression);

// Joins the MIDAS files that MidasFileWriter wrote in the shards of a run, in shard order, into
// the file one run writes: one begin-of-run event (that of the first shard holding data events,
// whose settings and run number came from the run's first event), the data events of every
// shard with the serial numbers the writer counted carried on across shards, and one end-of-run
// event with the last shard's time. Compressed as output's name says; shards are read plain or
// compressed. Scratch plain files take the first shard's file over and append to it. False with
// one line naming the file at fault; output is then not left behind.
bool joinMidasFiles(const std::vector<std::string>& shardFiles, const std::string& output, ShardFiles use,
                    std::string& error);
