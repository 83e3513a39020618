// Links the tracker relies on that can be down: a receiver on the network and
// the event outputs that need a peer. A loss is told when it happens; while it
// lasts, its line comes again at every status refresh, so another text on the
// response row (a new site's import counts) cannot leave the operator thinking
// the link works.
#pragma once

namespace zembrix {

class EventFanOut;
class Scanner;

void repeatLinksDown(const Scanner* receiver, const EventFanOut& events);

}  // namespace zembrix
