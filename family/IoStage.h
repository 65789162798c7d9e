#pragma once

namespace family
{
/** The input/output stage the maker's plug-ins share: gains, gain match, bypass crossfade and meter taps. */
class IoStage
{
};
} // namespace family
