// The interface of one cook rule: which inputs it takes, which files it
// writes for each, and how it builds them. Rules hold no state: the builds of
// one rule's inputs run side by side on the cook's worker threads.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zunt::assets {

class Rule {
  public:
    virtual ~Rule() = default;

    // The glob pattern of the rule's inputs, relative to the pipeline's root.
    virtual std::string_view input_glob() const = 0;
    // The main output of one input.
    virtual std::filesystem::path output_for(const std::filesystem::path& input) const = 0;
    // Cooks `input` into `output` and into any extra outputs. Everything it
    // writes goes into `output`'s directory (the cook may hand it a private
    // directory that stands in for the real one); it reads only what no
    // other build of the same rule writes.
    virtual Status build(const std::filesystem::path& input,
                         const std::filesystem::path& output) const = 0;
    // The rule's name in messages and in the stats.
    virtual std::string_view name() const = 0;
    // Further files the same build writes; none unless a rule says so.
    virtual std::vector<std::filesystem::path> extra_outputs(
        const std::filesystem::path& input) const {
        (void)input;
        return {};
    }
    // Further files the build reads: the outputs are out of date also when
    // one of these is newer than they are. None unless a rule says so; one
    // that does not exist is not looked at.
    virtual std::vector<std::filesystem::path> extra_inputs(
        const std::filesystem::path& input) const {
        (void)input;
        return {};
    }
};

}  // namespace zunt::assets
