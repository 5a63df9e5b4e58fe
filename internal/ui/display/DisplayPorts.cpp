#include "internal/ui/display/DisplayPorts.h"
