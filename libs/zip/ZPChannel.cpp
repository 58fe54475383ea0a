/*
 * Default writeInto: loads the whole archive through newInput, then writes it.
 */
#include "ZPChannel.h"

bool ZPChannel::writeInto(ZPChannelOutput& output, Error* error)
{
    const auto input = newInput(error);
    return input && output.writeData(input->bytes(), error);
}
