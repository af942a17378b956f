// Process limits set at start-up.
#pragma once

namespace wavetally::base {

// Raises the soft limit on open descriptors to the hard limit. Every
// connection holds one, and the usual soft limit of 1024 would cap a receiver
// at about a thousand clients, and a client at about a thousand streams, far
// below what the hard limit allows. A failure leaves the limit as it was.
void RaiseOpenFileLimit();

}  // namespace wavetally::base
