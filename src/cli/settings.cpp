#include "cli/settings.h"

Settings settings;
