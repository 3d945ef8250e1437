// hdf5_sample_events FOLDER: sends the same few events through EventTableWriter (events.tsv)
// and Hdf5Writer (events.h5), for the reader's tests to compare. The events hold a column of
// every element type, per-hit and per-track columns, the extreme values of each type, texts
// with tabs, line breaks and characters beyond ASCII, an event without entries, and a column
// that appears only in the last event (which the event table, fixed by its first event, leaves
// out).
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>

#include "EventTableWriter.h"
#include "FlowEvent.h"
#include "Hdf5Writer.h"
#include "PFManager.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: hdf5_sample_events FOLDER\n";
        return 2;
    }
    PFManager::SetArgs(kOutputFolderKey, {argv[1]});
    EventTableWriter table("table");
    Hdf5Writer h5("h5");
    std::string tableFile = "events.tsv", h5File = "events.h5";
    table.setFile(&tableFile);
    h5.setFile(&h5File);
    table.Start();
    h5.Start();

    const double inf = std::numeric_limits<double>::infinity();
    std::vector<unsigned long long> number(1);
    std::vector<double> r, slope, rcalib;
    std::vector<short> sector, startSector;
    std::vector<unsigned short> adc;
    std::vector<unsigned int> words;
    std::vector<unsigned long long> time;
    std::vector<float> pedestal;
    std::vector<std::string> label;
    FlowEvent event;
    event["event"] = FlowProperty(PF_VULONG, FlowBinning(), &number);
    event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
    event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
    event["ADCValue"] = FlowProperty(PF_VUSHORT, FlowBinning(), &adc);
    event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &time);
    event["Pedestal"] = FlowProperty(PF_VFLOAT, FlowBinning(), &pedestal);
    event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &label);
    event["Words"] = FlowProperty(PF_VUINT, FlowBinning(), &words);
    event["slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &slope);
    event["StartSec"] = FlowProperty(PF_VSHORT, FlowBinning(), &startSector);

    auto send = [&] {
        table.write(&event);
        h5.write(&event);
    };
    event.setupPass = true;
    send();
    event.setupPass = false;

    number = {11};
    r = {0.1, 5e-324, DBL_MAX};
    sector = {-32768, 32767, 99};
    adc = {65535, 0, 1};
    time = {18446744073709551615ull, 0, 1000000000ull};
    pedestal = {0.1f, -0.0f, FLT_MIN};
    label = {"tab\there", "Zürich ✓ 電子", ""};
    words = {4294967295u, 0, 7, 8, 9};
    slope = {1.0 / 3.0, -2.5};
    startSector = {0, 7};
    send();

    number = {12};  // an event without entries
    for (auto* v : {&r, &slope}) v->clear();
    for (auto* v : {&sector, &startSector}) v->clear();
    adc.clear(), time.clear(), pedestal.clear(), label.clear(), words.clear();
    send();

    number = {20};
    r = {std::nan(""), -inf};
    sector = {3, 4};
    adc = {12, 13};
    time = {5, 6};
    pedestal = {std::nanf(""), static_cast<float>(inf)};
    label = {"line\nbreak\r", "back\\slash"};
    words = {1};
    slope = {1000000.0};
    startSector = {3};
    send();

    number = {21};  // "rcalib" arrives late
    event["rcalib"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &rcalib);
    r = {25.0};
    rcalib = {24.5};
    sector = {5};
    adc = {100};
    time = {7};
    pedestal = {500.5f};
    label = {"track0"};
    words.clear();
    slope = {0.5};
    startSector = {5};
    send();

    table.Stop();
    h5.Stop();
    bool ok = true;
    for (const std::string& failure : {table.StageFailure(), h5.StageFailure()}) {
        if (!failure.empty()) std::cerr << "hdf5_sample_events: " << failure << "\n";
        ok = ok && failure.empty();
    }
    return ok ? 0 : 1;
}
