#pragma once

// A stream coded again on its way into the destination: the source's
// packets go in, the destination's packets come out.

#include <cstdint>
#include <functional>

#include "media.h"

namespace trvavi {

// Receives each encoded packet, its times in the encoder's time base.
// Returns 0 to go on, else the operation's result code.
using PacketSink = std::function<std::int32_t(AVPacket& packet)>;

class Encoder {
public:
    virtual ~Encoder() = default;

    virtual const AVCodecContext& context() const = 0;
    // Decodes a source packet, or at the end (null) everything still held,
    // and hands the packets encoded from it to the sink.
    virtual std::int32_t feed(const AVPacket* packet, const PacketSink& sink) = 0;
};

// Sends a frame (null: the end) to the encoder and hands every packet it
// gives to the sink, reusing `packet`.
std::int32_t encode(AVCodecContext& codec, const AVFrame* frame, AVPacket& packet, const PacketSink& sink);

}  // namespace trvavi
