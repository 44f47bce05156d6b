// The lane helpers as the modulator's code names them.
#pragma once

#include "engines/dspkit/Lanes.h"

namespace crossmod {

using dspkit::Abs;
using dspkit::IntLanes;
using dspkit::Lanes;
using dspkit::LoadLanes;
using dspkit::Low16;
using dspkit::ReadPair;
using dspkit::ReadPairNonNegative;
using dspkit::Select;
using dspkit::StoreLanes;
using dspkit::ToFloat;
using dspkit::Truncate;

}  // namespace crossmod
