// The lane helpers as the modulator's code names them.
#pragma once

#include "engines/dspkit/LaneForms.h"

namespace crossmod {

using dspkit::Abs;
using dspkit::IntLanes;
using dspkit::LaneMask;
using dspkit::Lanes;
using dspkit::LoadLanes;
using dspkit::Max;
using dspkit::Min;
using dspkit::Low16;
using dspkit::ReadPair;
using dspkit::ReadPairNonNegative;
using dspkit::Select;
using dspkit::StoreLanes;
using dspkit::ToFloat;
using dspkit::Truncate;
using dspkit::UintLanes;

}  // namespace crossmod
