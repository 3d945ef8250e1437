/*
 * Registers the plug-in and supplies the hook that joins the result files of a run's shards into
 * one set of figures, one JSON file and one printed report.
 */
#include <iostream>

#include "QualityJoin.h"
#include "ShardMerge.h"
#include "TextFiles.h"
#include "TrackQuality.h"

PF_PLUGIN_FACTORY(TrackQuality)

namespace {
// The figures of the shards joined exactly; the report is printed as the run prints it.
bool joinQuality(const std::string& instance, const std::vector<std::string>& shardFiles, ShardFiles,
                 const std::string& output, std::string& error) {
    QualityFigures figures;
    std::string provenance;
    if (!joinQualityFiles(shardFiles, figures, provenance, error)) return false;
    text_files::TextWriter out;
    if (!out.open(output, error, text_files::TextWriter::Contents::Report)) return false;
    out.pending() = qualityJson(figures, "complete", provenance);
    if (!out.close(error)) return false;
    // Reached only once the file is closed without error, so a failed write is not announced as
    // written.
    std::cout << qualityReport(instance, figures) << instance << ": figures written to " << output
              << std::endl;
    return true;
}
}  // namespace

PF_MERGE_HOOK(joinQuality)
