#include "family/dsp/Oversampler.h"

#include <algorithm>
#include <cstring>

namespace family
{
namespace
{
// The first doubling carries the audio band and needs the steep filter; the second only has to
// keep the first's images apart, which a much shorter one does.
const HalfBandDesign& firstStage()
{
    static const HalfBandDesign design (79, 9.0);
    return design;
}

const HalfBandDesign& secondStage()
{
    static const HalfBandDesign design (31, 9.0);
    return design;
}
} // namespace

struct Oversampler::Lane
{
    HalfBandUpsampler up1 { firstStage() }, up2 { secondStage() };
    HalfBandDownsampler down2 { secondStage() }, down1 { firstStage() };
    std::vector<float> twice, fourTimes;
    float carried = 0.0f;   // the one-sample delay at twice the rate that rounds the 4x delay

    void prepare (int maximumBlock)
    {
        up1.prepare (maximumBlock);
        up2.prepare (2 * maximumBlock);
        down2.prepare (2 * maximumBlock);
        down1.prepare (maximumBlock);
        twice.assign ((size_t) (2 * maximumBlock), 0.0f);
        fourTimes.assign ((size_t) (4 * maximumBlock), 0.0f);
        reset();
    }

    void reset() noexcept
    {
        up1.reset();
        up2.reset();
        down2.reset();
        down1.reset();
        carried = 0.0f;
    }
};

Oversampler::Oversampler()
{
    for (auto& l : lane)
        l = std::make_unique<Lane>();
}

Oversampler::~Oversampler() = default;

void Oversampler::prepare (int maximumBlock)
{
    for (auto& l : lane)
        l->prepare (juce::jmax (1, maximumBlock));
}

void Oversampler::reset() noexcept
{
    for (auto& l : lane)
        l->reset();
}

int Oversampler::latency (int factor) noexcept
{
    // Each stage's two filters delay by its centre at its own rate; at 4x the carried sample
    // makes the second stage's odd delay a whole number of base-rate samples.
    const auto first = firstStage().centre();
    if (factor == 2)
        return first;
    if (factor == 4)
        return first + (secondStage().centre() + 1) / 2;
    return 0;
}

float* Oversampler::up (int index, const float* in, int n, int factor) noexcept
{
    auto& l = *lane[(size_t) index];
    if (n <= 0)
        return factor == 2 ? l.twice.data() : l.fourTimes.data();

    l.up1.process (in, l.twice.data(), n);
    if (factor == 2)
        return l.twice.data();

    // One sample later at twice the rate, then the second doubling.
    auto* t = l.twice.data();
    const auto last = t[2 * n - 1];
    std::memmove (t + 1, t, (size_t) (2 * n - 1) * sizeof (float));
    t[0] = l.carried;
    l.carried = last;
    l.up2.process (t, l.fourTimes.data(), 2 * n);
    return l.fourTimes.data();
}

void Oversampler::down (int index, float* out, int n, int factor) noexcept
{
    auto& l = *lane[(size_t) index];
    if (n <= 0)
        return;
    if (factor == 4)
        l.down2.process (l.fourTimes.data(), l.twice.data(), 2 * n);
    l.down1.process (l.twice.data(), out, n);
}
} // namespace family
