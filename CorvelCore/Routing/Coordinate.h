#pragma once
// The coordinate type lives in the track model, so the map module can use it too.

#include "CorvelCore/Track/Coordinate.h"
