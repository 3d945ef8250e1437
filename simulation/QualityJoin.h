#pragma once

#include <string>
#include <vector>

#include "QualityTally.h"

// The figures of several runs of one chain (the shards of a run) joined into those of one run:
// counts and histogram bins add, and the rates, means and 68 % cores are computed again from them.
// Reads the JSON files TrackQuality writes; provenance is the text of their "provenance" (the
// same in every file, empty when they have none). False with one line saying what is wrong.
bool joinQualityFiles(const std::vector<std::string>& files, QualityFigures& joined, std::string& provenance,
                      std::string& error);
