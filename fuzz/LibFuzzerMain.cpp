/*
 * Hands each libFuzzer input to the target's shared fuzzOne entry.
 */
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzOne(data, size);
}
