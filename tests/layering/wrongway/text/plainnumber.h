#pragma once

// A text rule that reaches up into the platform for its logging.
#include "platform/logfn.h"
