#pragma once
// One following session's listening, without threads: samples in, position moves out.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "services/follow/aligner.hpp"
#include "services/follow/recogniser.hpp"
#include "support/result.hpp"

namespace quor::follow {

class Follower {
public:
    Follower(std::unique_ptr<Recogniser> recogniser, const std::vector<std::string>& tokens)
        : recogniser_(std::move(recogniser)), aligner_(tokens) {}

    // The moves these samples caused, in order.
    Result<std::vector<Aligner::Move>> feed(std::span<const std::int16_t> samples);
    void seek(std::size_t word) { aligner_.seek(word); }

private:
    std::unique_ptr<Recogniser> recogniser_;
    Aligner aligner_;
};

}  // namespace quor::follow
