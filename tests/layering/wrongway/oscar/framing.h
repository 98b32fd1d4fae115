#pragma once

// A protocol header that reaches up into the windows: the layering check
// must refuse it.
#include "platform/logfn.h"
#include "ui/frmmain.h"
