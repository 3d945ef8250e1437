#pragma once

// The ZEPHOR chamber as every plug-in sees it: 8 sectors around the beam axis, 60 pads along
// it in each sector, and the drift region between the cathode and the outer wall. Header-only,
// so that a plug-in that includes it still builds and loads on its own.
namespace chamber {

constexpr int kSectors = 8;         // around the beam axis, 45 degrees each
constexpr int kPadsPerSector = 60;  // along the axis
// Every pad of the chamber; a pad's total number is kPadsPerSector x sector + pad.
constexpr int kTotalPads = kSectors * kPadsPerSector;

constexpr int kPadPitchMm = 4;       // between neighbouring pad centres
constexpr int kZOfPadZeroMm = -118;  // centre of pad 0; the pad row is centred on z = 0
constexpr double kPadRowLengthMm = kPadsPerSector * kPadPitchMm;  // 240

constexpr double kCathodeRadiusMm = 12.0;  // inner edge of the drift region
constexpr double kWallRadiusMm = 50.0;     // the outer wall, reached at zero drift time
// Hit radii are binned from the cathode to the wall in this many bins.
constexpr int kRadiusBins = 2000;

// Marks of a hit that lies on no pad: every channel of the BGO module, and every channel
// the channel map leaves unmapped.
constexpr short kUnmappedSector = 99;
constexpr short kUnmappedPad = -1;

// Centre of a pad along the beam axis, in mm, computed in whole numbers.
constexpr int padZMm(int pad) { return kPadPitchMm * pad + kZOfPadZeroMm; }

}  // namespace chamber
