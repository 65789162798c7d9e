/*
 * Runs one FileRender from the options' input to their output and returns finish()'s text.
 */
#include "tools/render/RenderSession.h"

#include "tools/render/FileRender.h"

namespace qzrender
{
juce::String RenderSession::run (const RenderOptions& options)
{
    FileRender render (options, options.input, options.output, true);
    render.render();
    return render.finish();
}
} // namespace qzrender
