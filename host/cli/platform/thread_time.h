// The processor time the calling thread has used: what timing on a shared machine measures,
// since time spent waiting for the processor is not in it.
#pragma once

namespace qnhost::platform {

double threadSeconds();

}  // namespace qnhost::platform
