// The application's own source holds the relay and the router through
// their fronts: the layering check lets it.
#include "application.h"
#include "relay/relay.h"
#include "router/router.h"
