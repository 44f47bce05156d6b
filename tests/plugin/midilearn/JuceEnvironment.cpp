// This test executable runs with a JUCE message manager.
#include "support/JuceEnvironment.h"
