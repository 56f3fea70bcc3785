#include "CorvelCore/Track/TrackPoint.h"
