#pragma once

#include <array>
#include <string>
#include <vector>

#include "ChamberGeometry.h"
#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"

// Makes simulated ZEPHOR events look measured: per-pad gains, Gaussian energy and
// radius noise, and spurious hits added or removed at random. Works in place on the
// event it receives and passes the same object on. Declares its gain files to the host, so that a
// run is refused before it starts when the file to read is missing or the one to save clashes.
class ZephorNoise : public PFBase, public FileUser {
public:
    // Relative gains by sector and pad.
    using GainTable = std::array<std::array<double, chamber::kPadsPerSector>, chamber::kSectors>;

    explicit ZephorNoise(const std::string& name);
    ~ZephorNoise() override;

    void Init() override;
    void Reset() override;

    void processFe(FlowEvent* event);
    void setSigma_E(double* value);
    void setSigma_r(double* value);
    void setP_Noise(double* value);
    void setSigma_gain(std::vector<double>* sigmas);
    void setGFile(std::string* name);

    // Two Gaussian numbers of width sigma by the polar method, in the order [v·f·σ, u·f·σ].
    std::vector<double> rGauss(const double& sigma);
    void saveGains(std::string& file);

    // The gain file last named to be read, and the one to save, as the plug-in opens them.
    std::vector<File> FilesInUse() const override;

    const GainTable& gainTable() const { return gains; }
    bool gainsApplied() const { return gainsActive; }

private:
    // Hands out Gaussian numbers one at a time, last element of each pair first,
    // without the allocation that a returned vector costs.
    class GaussPool {
    public:
        GaussPool(ZephorNoise& owner, double sigma) : owner(owner), sigma(sigma) {}
        double next();

    private:
        ZephorNoise& owner;
        double sigma;
        std::array<double, 2> pair{};
        int left = 0;
    };

    std::array<double, 2> gaussPair(double sigma);
    bool bind(FlowEvent* event);
    void unbind();
    void applyGains();
    void addNoise(std::vector<double>& values, double sigma);
    void addSpuriousSignals();
    void strikeChannel(short sector, short pad);
    void readGains(const std::string& file);
    void resetGains();

    double p_Noise;
    double sigma_E;
    double sigma_r;
    bool gainsActive;
    std::string gainSaveFile;
    std::string gainReadFile;
    GainTable gains;

    std::vector<short>* hitPad;
    std::vector<short>* hitSector;
    std::vector<double>* hitEnergy;
    std::vector<double>* hitRadius;
    std::vector<std::string>* hitPart;
    FlowEvent* currentEvent;
};
