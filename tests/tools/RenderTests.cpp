/*
 * Tests an offline audio renderer at two levels: its parsing, metering, demo and file-writing
 * classes are called directly, and the built binary is started as a child process on real WAV
 * files. The direct tests mostly feed sines whose levels are known in advance, so the expected
 * readings come from arithmetic. The process tests share a fixture that gives each test a fresh
 * folder, captures stdout and stderr, and hands both back with the exit code. Those texts are
 * searched for exact labels and phrases, so a change in the renderer's wording can break a test
 * here.
 */
#include "tools/render/CommandLine.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/LevelDropTracker.h"
#include "tools/render/LoudnessAnalyser.h"
#include "tools/render/RenderError.h"
#include "tools/render/WavWriter.h"

#include "WindowPicture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Puts the same samples in each channel. The phase is computed from the sample index in double
// precision instead of being accumulated, so long signals do not drift.
juce::AudioBuffer<float> sine (int channels, double sampleRate, double seconds, double frequency, float amplitude)
{
    // Rounded, not truncated, so that a product landing a hair below a whole number does not lose
    // a sample.
    juce::AudioBuffer<float> buffer (channels, (int) std::lround (seconds * sampleRate));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int channel = 0; channel < channels; ++channel)
            buffer.setSample (channel, i, amplitude * (float) std::sin (twoPi * frequency * i / sampleRate));
    return buffer;
}

// Averages the squares over all channels together and converts that power with a factor of 10, not
// 20. A sine of amplitude 0.1 has a mean square of 0.005, which gives -23.01 dB. The range must
// lie inside the buffer, and pure silence gives minus infinity.
double rmsDb (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    double sum = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = start; i < start + length; ++i)
            sum += juce::square ((double) buffer.getSample (channel, i));
    return 10.0 * std::log10 (sum / (length * buffer.getNumChannels()));
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure here is
// recorded but ends only this helper; the calling test carries on.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    // A JUCE FileOutputStream opens an existing file at its end, so without this a second call
    // with the same name would append to the old audio.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // Once the writer exists it owns the stream and deletes it, so the unique_ptr has to let go.
    // If creation had failed, the ASSERT above would have returned first and the unique_ptr would
    // still free the stream.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// Gives null when the file cannot be read as a WAV, so callers check before use. The reader owns
// the stream and keeps the file open until it is destroyed; `true` has the stream deleted if no
// reader can be made.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
}

// The first number after `label` on the line that starts with `lineStart`.
double numberAfter (const juce::String& text, const juce::String& lineStart, const juce::String& label)
{
    // Only the first matching line counts. What follows the label is trimmed and cut at the next
    // space, so "peak   -6.0 dBFS" gives -6.0. The label is found at its first occurrence, so
    // "peak" reads the plain peak only while that stands before "true peak" on the line.
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (lineStart))
            return line.fromFirstOccurrenceOf (label, false, false).trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    // An ASSERT cannot be used in a function that returns a value. The NaN makes the caller's
    // numeric comparison fail as well, since no comparison with NaN holds.
    ADD_FAILURE() << "no line starting with \"" << lineStart << "\" in:\n" << text;
    return std::nan ("");
}
} // namespace

//==============================================================================
TEST (RenderCommandLine, ReadsEveryOption)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The options are scattered between the two file names on purpose: the first bare argument is
    // the input and the last the output, wherever the options stand. --set may be repeated, and
    // "off" is read as 0.
    const auto options = qzrender::CommandLine::parse (
        juce::StringArray { "in.wav", "--set", "threshold=-20", "--block", "64", "--set", "autorelease=off",
                            "--sidechain", "sc.wav", "--float", "--plugin", "/x/P.vst3", "out.wav" },
        juce::File ("/default.vst3"));

    EXPECT_EQ (options.mode, qzrender::RenderOptions::Mode::render);
    EXPECT_EQ (options.input, cwd.getChildFile ("in.wav"));
    EXPECT_EQ (options.output, cwd.getChildFile ("out.wav"));
    EXPECT_EQ (options.sidechain, cwd.getChildFile ("sc.wav"));
    EXPECT_EQ (options.plugin, juce::File ("/x/P.vst3"));
    EXPECT_EQ (options.blockSize, 64);
    EXPECT_TRUE (options.floatOutput);
    // Fatal, because the lines below index into the list. The settings keep the order of the
    // command line.
    ASSERT_EQ (options.settings.size(), 2u);
    EXPECT_EQ (options.settings[0].id, "threshold");
    EXPECT_EQ (options.settings[0].value, -20.0);
    EXPECT_EQ (options.settings[1].id, "autorelease");
    EXPECT_EQ (options.settings[1].value, 0.0);

    // With no --plugin the bundle passed as second argument is used, and an absent sidechain is an
    // empty File.
    const auto defaults = qzrender::CommandLine::parse ({ "a.wav", "b.wav" }, juce::File ("/default.vst3"));
    EXPECT_EQ (defaults.plugin, juce::File ("/default.vst3"));
    EXPECT_EQ (defaults.blockSize, 512);
    EXPECT_FALSE (defaults.floatOutput);
    EXPECT_EQ (defaults.sidechain, juce::File());

    // Help is accepted with a single file name, which a render refuses for want of an output.
    EXPECT_EQ (qzrender::CommandLine::parse ({ "a.wav", "--help" }, {}).mode, qzrender::RenderOptions::Mode::help);
    // In demo mode the one bare argument is the output, not an input.
    const auto demo = qzrender::CommandLine::parse ({ "--demo", "d.wav" }, {});
    EXPECT_EQ (demo.mode, qzrender::RenderOptions::Mode::demo);
    EXPECT_EQ (demo.output, cwd.getChildFile ("d.wav"));
}

TEST (RenderCommandLine, ABatchTakesInputsAnOutputFolderAndJobs)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // --out-dir is what selects batch mode, and it turns all the bare arguments into inputs. The
    // final 7 is the job count to use when --jobs is absent; here 3 overrides it.
    const auto batch = qzrender::CommandLine::parse (
        { "a.wav", "--preset", "Vocal Bus", "sub/b.wav", "--out-dir", "/tmp/rendered", "--jobs", "3" }, {}, 7);
    EXPECT_EQ (batch.mode, qzrender::RenderOptions::Mode::batch);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    EXPECT_EQ (batch.inputs, (juce::Array<juce::File> { cwd.getChildFile ("a.wav"), cwd.getChildFile ("sub/b.wav") }));
    EXPECT_EQ (batch.outputFolder, juce::File ("/tmp/rendered"));
    EXPECT_EQ (batch.jobs, 3);
    EXPECT_EQ (batch.preset, "Vocal Bus");
    EXPECT_EQ (qzrender::CommandLine::parse ({ "a.wav", "--out-dir", "x" }, {}, 7).jobs, 7) << "the cores by default";

    struct Case
    {
        juce::StringArray arguments;
        const char* messagePart;
    };
    // Outputs take the names of their inputs, which explains the second and third rows: "a.wav"
    // and "x/a.wav" would both become "y/a.wav", and writing "/in/a.wav" into "/in" would
    // overwrite the input.
    const Case cases[] = {
        { { "--out-dir", "x" }, "at least one input" },
        { { "a.wav", "x/a.wav", "--out-dir", "y" }, "two inputs are named \"a.wav\"" },
        { { "/in/a.wav", "--out-dir", "/in" }, "replace it" },
        { { "a.wav", "--out-dir", "x", "--sidechain", "sc.wav" }, "render one file" },
        { { "a.wav", "--out-dir", "x", "--snapshot", "p.png" }, "render one file" },
        { { "a.wav", "--out-dir", "x", "--jobs", "0" }, "--jobs takes a whole number" },
        { { "a.wav", "--out-dir", "x", "--jobs", "1.5" }, "--jobs takes a whole number" },
        { { "a.wav", "--out-dir", "x", "--jobs" }, "needs a value" },
    };
    for (const auto& c : cases)
    {
        try
        {
            // The next line is reached only if the bad arguments were accepted. An exception of
            // another type is not caught here and ends the test as a failure.
            qzrender::CommandLine::parse (c.arguments, {});
            ADD_FAILURE() << c.arguments.joinIntoString (" ") << ": accepted";
        }
        catch (const qzrender::RenderError& error)
        {
            EXPECT_TRUE (juce::String (error.what()).contains (c.messagePart)) << c.arguments.joinIntoString (" ") << ": " << error.what();
        }
    }
}

//==============================================================================
// ITU-R BS.1770: a 1 kHz sine at 0 dBFS in one channel reads -3.01 LUFS, and channel
// powers add. So a -20 dBFS sine reads -23.01 LUFS in mono and 3.01 dB more in stereo.
TEST (RenderLevels, LoudnessAndPeaksOfAKnownSineFollowTheStandard)
{
    for (const int channels : { 1, 2 })
    {
        // Amplitude 0.1 is -20 dBFS. At 48 samples per period, sample 12 falls on the crest, so
        // the sample peak equals the amplitude and the true peak has next to nothing to add.
        auto signal = sine (channels, 48000.0, 10.0, 1000.0, 0.1f);
        qzrender::LoudnessAnalyser analyser (channels, 48000.0);
        // The 480000 samples divide into exactly 100 blocks of 4800, so no shorter last block
        // needs handling.
        for (int start = 0; start < signal.getNumSamples(); start += 4800)
        {
            // Refers to the signal's own memory from `start` on; nothing is copied. This form of
            // the constructor wants writable pointers, so `signal` is not const.
            const juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), channels, start, 4800);
            analyser.add (block, 4800);
        }

        const auto levels = analyser.getLevels();
        const auto expected = -3.01 - 20.0 + 10.0 * std::log10 ((double) channels);
        EXPECT_NEAR (levels.loudnessLufs, expected, 0.05) << channels << " channel(s)";
        EXPECT_NEAR (levels.samplePeakDb, -20.0, 0.01);
        // The true peak is estimated between the samples and must not fall below the sample peak;
        // 0.01 dB is left for the estimate's own error.
        EXPECT_GE (levels.truePeakDb, levels.samplePeakDb - 0.01);
        EXPECT_LT (levels.truePeakDb, -19.9);
    }

    // Digital silence has no level in decibels. The readings have to be non-finite, so that
    // silence cannot be mistaken for a very quiet signal with a real number.
    qzrender::LoudnessAnalyser silent (2, 48000.0);
    juce::AudioBuffer<float> zeros (2, 48000);
    zeros.clear();
    silent.add (zeros, zeros.getNumSamples());
    EXPECT_FALSE (std::isfinite (silent.getLevels().loudnessLufs));
    EXPECT_FALSE (std::isfinite (silent.getLevels().samplePeakDb));
}

TEST (RenderLevels, LargestDropIsTheWorst20msWindowAndIgnoresSilence)
{
    const double rate = 48000.0;
    auto input = sine (2, rate, 1.0, 440.0, 0.5f);
    // 0.020 s at 48000 Hz is 960 samples, and the one-second signal holds 50 such windows.
    const auto window = (int) (0.020 * rate);

    // Starts a new tracker on each call, so no earlier drop carries over. `input` is captured by
    // reference, so changes made to it further down affect the later calls.
    const auto largestDrop = [&] (const juce::AudioBuffer<float>& output, int blockSize)
    {
        qzrender::LevelDropTracker tracker (2, rate);
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            // The last block may be short: with blocks of 512, 93 full ones cover 47616 samples
            // and 384 remain.
            const auto n = std::min (blockSize, input.getNumSamples() - start);
            const juce::AudioBuffer<float> in (input.getArrayOfWritePointers(), 2, start, n);
            // The constructor that refers to outside memory takes only non-const pointers, hence
            // the cast. The buffer is const, and this code does not write through it.
            const juce::AudioBuffer<float> out (const_cast<float* const*> (output.getArrayOfReadPointers()), 2, start, n);
            tracker.add (in, out, n);
        }
        return tracker.getLargestDropDb();
    };

    // None of the block sizes used here, 512, 333 and 1000, divides the window of 960, so the
    // tracker has to carry a partly filled window from one call to the next.
    EXPECT_NEAR (largestDrop (input, 512), 0.0, 1.0e-9);

    // Halved for five windows, and a quarter for a stretch that straddles two window borders:
    // only the windows fully inside it show the full 12 dB.
    auto output = input;
    // Samples 9600 to 14399, exactly windows 10 to 14. Half the amplitude is a drop of 6.02 dB.
    output.applyGain (10 * window, 5 * window, 0.5f);
    EXPECT_NEAR (largestDrop (output, 333), 20.0 * std::log10 (2.0), 0.01);
    // Samples 19680 to 22559: windows 21 and 22 lie fully inside and drop by 12.04 dB. Windows 20
    // and 23 are covered only by half and lose about 2.7 dB, so a correct maximum is still 12.04.
    // The earlier 6 dB stretch stays in place and must be outdone.
    output.applyGain (20 * window + window / 2, 3 * window, 0.25f);
    EXPECT_NEAR (largestDrop (output, 333), 20.0 * std::log10 (4.0), 0.01);

    // Louder output is no drop, and windows where the input is below -70 dBFS do not count,
    // even when the output there is silent.
    auto louder = input;
    // A gain of 6 dB must read as 0 and not as a negative drop.
    louder.applyGain (2.0f);
    EXPECT_NEAR (largestDrop (louder, 1000), 0.0, 1.0e-9);
    input.applyGain (0, 10 * window, 1.0e-4f);   // about -83 dBFS RMS
    // Copied after the input is turned down, so the two are equal from window 10 on and only the
    // silenced windows could show a drop.
    output = input;
    output.clear (0, 10 * window);
    EXPECT_NEAR (largestDrop (output, 512), 0.0, 1.0e-9);
}

TEST (RenderDemo, IsAFixedEightSecondDrumAndBassMixAtBusLevel)
{
    const auto demo = qzrender::DemoSignal::generate();
    ASSERT_EQ (demo.getNumChannels(), 2);
    ASSERT_EQ (demo.getNumSamples(), 8 * 48000);

    // A second call must give the same bytes, so the generator may not depend on a random seed,
    // the clock or state left by the first call.
    const auto again = qzrender::DemoSignal::generate();
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (demo.getReadPointer (channel), again.getReadPointer (channel),
                                sizeof (float) * (size_t) demo.getNumSamples()), 0);

    qzrender::LoudnessAnalyser analyser (2, 48000.0);
    analyser.add (demo, demo.getNumSamples());
    const auto levels = analyser.getLevels();
    // The peak is held tightly to -4 dBFS, while the loudness only has to fall in a range 12 dB
    // wide, which leaves room to change the mix.
    EXPECT_NEAR (levels.samplePeakDb, -4.0, 0.05);
    EXPECT_GT (levels.loudnessLufs, -22.0);
    EXPECT_LT (levels.loudnessLufs, -10.0);

    // Hits: every beat (120 BPM) jumps up from what the previous one had decayed to.
    for (int beat = 1; beat < 16; ++beat)
    {
        // At 120 BPM a beat lasts 0.5 s, or 24000 samples, which makes 16 beats in 8 seconds. The
        // 50 ms after each onset are compared with the 50 ms before it, so the loop starts at beat
        // 1: beat 0 has nothing before it.
        const auto onset = beat * 24000;
        EXPECT_GT (rmsDb (demo, onset, 2400) - rmsDb (demo, onset - 2400, 2400), 4.0) << "beat " << beat;
    }
}

// A render that fails halfway leaves neither a partial file nor its temporary behind,
// and an existing file at the target stays as it was until the new one is complete.
TEST (RenderWavWriter, TheOutputAppearsOnlyWhenCommitted)
{
    // createTempFile only picks an unused name and creates nothing, so the name is free to become
    // a folder.
    const auto folder = juce::File::createTempFile ("qz-render-writer");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("out.wav");
    ASSERT_TRUE (target.replaceWithText ("previous render"));
    const auto block = sine (2, 48000.0, 0.1, 440.0, 0.5f);

    {
        // The inner scope destroys the writer without a commit, as an exception halfway through a
        // render would.
        qzrender::WavWriter writer (target, 48000.0, 2, 24);
        writer.write (block, block.getNumSamples());
        // Counted while the writer is alive: the old target and the temporary file.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "the temporary file sits beside the target";
    }
    // The destructor of an uncommitted writer has to delete its temporary file and leave the
    // target's old text alone.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ (target.loadFileAsString(), "previous render");

    {
        // Written in two calls, so the length check below (2 x 4800 = 9600 samples) also shows
        // that the second block follows the first instead of replacing it.
        qzrender::WavWriter writer (target, 48000.0, 2, 24);
        writer.write (block, block.getNumSamples());
        writer.write (block, block.getNumSamples());
        writer.commit();
    }
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    auto reader = openWav (target);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 2 * block.getNumSamples());
    // Closes the file before its folder is deleted.
    reader.reset();
    folder.deleteRecursively();
}

//==============================================================================
// The qz-render binary, run as a user would, with the bundle built alongside it.
class RenderBinary : public ::testing::Test
{
protected:
    // The exit code stays -1 when the process could not be started or was ended by a signal. A
    // normal exit status lies between 0 and 255, so the two cannot be confused.
    struct Result
    {
        int exitCode = -1;
        juce::String out, err;
    };

    void SetUp() override
    {
        folder = juce::File::createTempFile ("qz-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    // GoogleTest calls this even when an ASSERT has cut the test body short, so failed tests also
    // clean up.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // The C strings of `strings` and a null, as argv and envp are.
    static std::vector<char*> nullTerminated (std::vector<std::string>& strings)
    {
        // The pointers lead into the caller's strings. The vector must outlive them and must not
        // be changed afterwards, because a reallocation would leave them dangling; taking it by
        // non-const reference also rules out passing a temporary.
        std::vector<char*> pointers;
        for (auto& s : strings)
            pointers.push_back (s.data());
        pointers.push_back (nullptr);
        return pointers;
    }

    // `extraEnvironment`: "NAME=value" entries added to the test's own environment.
    Result run (const juce::StringArray& arguments, const juce::StringArray& extraEnvironment = {}) const
    {
        std::vector<std::string> environment;
        for (auto** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back (*entry);
        for (const auto& entry : extraEnvironment)
            environment.push_back (entry.toStdString());
        // Built only after the last push_back, when the strings no longer move. The same holds for
        // argv below.
        auto envp = nullTerminated (environment);

        // The first entry is both the program's own name and the path handed to posix_spawn, which
        // does not search PATH.
        std::vector<std::string> strings { QZ_RENDER_BINARY };
        for (const auto& argument : arguments)
            strings.push_back (argument.toStdString());
        auto argv = nullTerminated (strings);

        // Files instead of pipes: the child can write as much as it likes while this process just
        // waits, whereas a full pipe that nobody reads would block both. They are created outside
        // `folder`, so filesInFolder does not list them.
        const auto outFile = juce::File::createTempFile ("out"), errFile = juce::File::createTempFile ("err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Applied in the child before the program starts: descriptor 1 becomes the first file and
        // descriptor 2 the second. The test's own output streams are untouched.
        posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        Result result;
        pid_t pid = 0;
        // posix_spawn returns 0 on success and an error number otherwise; in that case there is no
        // child to wait for.
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        {
            int status = 0;
            // The files are read only after the child has ended, so they hold all it wrote.
            waitpid (pid, &status, 0);
            result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }
        posix_spawn_file_actions_destroy (&actions);

        result.out = outFile.loadFileAsString();
        result.err = errFile.loadFileAsString();
        outFile.deleteFile();
        errFile.deleteFile();
        return result;
    }

    juce::StringArray filesInFolder() const
    {
        // Hidden files included: the renderer's temporary file is one.
        juce::StringArray names;
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (entry.getFileName());
        // A directory listing comes in no fixed order. Sorted, it can be compared with another
        // listing or with a literal list, which must then be in alphabetical order too.
        names.sort (false);
        return names;
    }

    // GoogleTest builds a new fixture object for each test, so no test sees files left by another.
    juce::File folder;
};

TEST_F (RenderBinary, BadInputGivesOneLineAndLeavesNoOutput)
{
    // Each file is wrong in one respect only and otherwise fits in.wav, so the message checked
    // below can be traced to a single cause.
    writeWav (file ("in.wav"), sine (2, 48000.0, 1.0, 440.0, 0.5f), 48000.0, 24);
    writeWav (file ("three.wav"), sine (3, 48000.0, 1.0, 440.0, 0.5f), 48000.0, 24);
    writeWav (file ("sc44k.wav"), sine (2, 44100.0, 1.0, 440.0, 0.5f), 44100.0, 24);
    writeWav (file ("scShort.wav"), sine (1, 48000.0, 0.5, 440.0, 0.5f), 48000.0, 24);
    ASSERT_TRUE (file ("text.wav").replaceWithText ("not audio at all"));
    ASSERT_TRUE (file ("fake.vst3").createDirectory());
    ASSERT_TRUE (file ("text.vstpreset").replaceWithText ("not a preset"));
    {
        // A factory preset file with one digit of the class ID changed.
        juce::MemoryBlock preset;
        ASSERT_TRUE (juce::File (QZ_PRESET_DIR).getChildFile ("Vocal Bus.vstpreset").loadFileAsData (preset));
        // In a VST3 preset the class ID text starts at byte 8, after the four-byte "VST3" tag and
        // the four-byte version. Picking '1' for '0' and '0' for anything else changes the byte
        // whatever it was, while the file stays well formed.
        static_cast<char*> (preset.getData())[8] = static_cast<char*> (preset.getData())[8] == '0' ? '1' : '0';
        ASSERT_TRUE (file ("other.vstpreset").replaceWithData (preset.getData(), preset.getSize()));
    }
    // Taken once all the prepared files exist. Each failed run must leave exactly this list, with
    // no out.wav and no temporary file.
    const auto before = filesInFolder();

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        const char* messagePart;
    };
    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav").getFullPathName();
    // Many expected phrases include the figures a user needs, such as both sample rates or the
    // permitted range. "24000 samples" is the length of the short sidechain, 0.5 s at 48000 Hz.
    const Case cases[] = {
        { "missing input", { file ("none.wav").getFullPathName(), out }, "no such file" },
        { "input is a folder", { folder.getFullPathName(), out }, "folder" },
        { "not a WAV", { file ("text.wav").getFullPathName(), out }, "not a WAV" },
        { "three channels", { file ("three.wav").getFullPathName(), out }, "3 channels" },
        { "sidechain rate", { in, out, "--sidechain", file ("sc44k.wav").getFullPathName() }, "44100 Hz, the input at 48000 Hz" },
        { "sidechain length", { in, out, "--sidechain", file ("scShort.wav").getFullPathName() }, "24000 samples" },
        { "missing sidechain", { in, out, "--sidechain", file ("none.wav").getFullPathName() }, "no such file" },
        { "unknown parameter", { in, out, "--set", "loudness=3" }, "loudness" },
        { "below range", { in, out, "--set", "threshold=-70" }, "-60.0 to 0.0" },
        { "above range", { in, out, "--set", "ratio=25" }, "1.1 to 20.0" },
        { "switch not 0 or 1", { in, out, "--set", "bypass=2" }, "0 (off) or 1 (on)" },
        { "no such choice", { in, out, "--set", "oversampling=3x" }, "a choice takes 0 (off), 1 (2x) or 2 (4x)" },
        { "value not a number", { in, out, "--set", "attack=fast" }, "not a number" },
        { "setting without value", { in, out, "--set", "mix" }, "id=value" },
        { "block size 0", { in, out, "--block", "0" }, "--block" },
        { "missing bundle", { in, out, "--plugin", file ("none.vst3").getFullPathName() }, "no such bundle" },
        { "folder that is no bundle", { in, out, "--plugin", file ("fake.vst3").getFullPathName() }, "plug-in" },
        { "output folder missing", { in, file ("sub/out.wav").getFullPathName() }, "cannot write" },
        { "one file only", { in }, "input and an output" },
        { "no such preset", { in, out, "--preset", "Mix Bus Clue" },
          "the factory presets are: \"Mix Bus Glue\", \"Mix Bus 4-to-1 Auto\", \"Drum Bus Punch\", \"Parallel Smash\", "
          "\"Vocal Bus\", \"Mastering Touch\", \"Glue, Bass Kept Out\", \"Level-Matched Firm\", \"Drum Bus, Kick Ignored\", \"Mid-Side Glue\", \"Glue, 3 dB at Most\", "
          "\"Master Bus, Clipped\"" },
        { "missing preset file", { in, out, "--preset", file ("none.vstpreset").getFullPathName() }, "cannot read the preset" },
        { "preset file that is not one", { in, out, "--preset", file ("text.vstpreset").getFullPathName() }, "not a VST3 preset" },
        { "another plug-in's preset", { in, out, "--preset", file ("other.vstpreset").getFullPathName() }, "another plug-in" },
    };

    for (const auto& c : cases)
    {
        const auto result = run (c.arguments);
        // A crash would pass this check as well, since it is reported as -1; the checks on stderr
        // tell it apart from an orderly refusal.
        EXPECT_NE (result.exitCode, 0) << c.what;
        // Demands a final newline and none before it. Empty output fails the first half, and two
        // lines of text fail the second.
        EXPECT_TRUE (result.err.endsWith ("\n") && result.err.trimEnd().indexOfChar ('\n') < 0)
            << c.what << ": stderr was \"" << result.err << "\"";
        EXPECT_TRUE (result.err.contains (c.messagePart)) << c.what << ": stderr was \"" << result.err << "\"";
        EXPECT_EQ (filesInFolder(), before) << c.what;
    }
}

TEST_F (RenderBinary, KeepsTheInputFormatAndMeasuresTheInput)
{
    struct Case
    {
        int channels;
        double rate;
        int bits;
        juce::StringArray extra;
        int expectedBits;
        bool expectedFloat;
    };
    // The output keeps the input's bit depth unless --float asks for 32. The fourth row comes out
    // as float without it, because JUCE writes 32-bit WAV files as floating point. Blocks of 1000
    // and 17 do not divide the lengths: 66150 samples leave a last block of 150, and 144000 leave
    // one of 10.
    const Case cases[] = {
        { 2, 48000.0, 24, {}, 24, false },
        { 1, 44100.0, 16, { "--block", "1000" }, 16, false },
        { 2, 96000.0, 24, { "--float", "--block", "17" }, 32, true },
        { 2, 48000.0, 32, { "--plugin", QZ_VST3_BUNDLE }, 32, true },
        { 2, 48000.0, 24, { "--sidechain", "SC" }, 24, false },
    };

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.channels) + " ch, " + juce::String (c.rate) + " Hz, " + juce::String (c.bits)
                          + " bits " + c.extra.joinIntoString (" ");
        const auto length = (int) (1.5 * c.rate);
        // A 0.5 sine peaks at -6.02 dBFS.
        writeWav (file ("in.wav"), sine (c.channels, c.rate, 1.5, 441.0, 0.5f), c.rate, c.bits);
        // Has the input's rate and length, as a sidechain that differs in either is refused. Its
        // single channel goes with a stereo input in the last row.
        writeWav (file ("sc.wav"), sine (1, c.rate, 1.5, 100.0, 0.9f), c.rate, 24);

        auto arguments = juce::StringArray { file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() };
        // "SC" in the table is a placeholder, replaced here by the path of the sidechain file in
        // this test's folder.
        for (const auto& argument : c.extra)
            arguments.add (argument == "SC" ? file ("sc.wav").getFullPathName() : argument);

        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << what << ": " << result.err;
        EXPECT_TRUE (result.err.isEmpty()) << what << ": " << result.err;

        auto reader = openWav (file ("out.wav"));
        ASSERT_NE (reader, nullptr) << what;
        EXPECT_EQ (reader->sampleRate, c.rate) << what;
        EXPECT_EQ ((int) reader->numChannels, c.channels) << what;
        EXPECT_EQ ((int) reader->bitsPerSample, c.expectedBits) << what;
        EXPECT_EQ (reader->usesFloatingPointData, c.expectedFloat) << what;
        // The plug-in's latency and a short last block must not change the length.
        EXPECT_EQ (reader->lengthInSamples, length) << what;
        reader.reset();

        // The exact value of -6.02 lies well within the tolerance. The true peak gets a wider one,
        // as it is an estimate between samples.
        EXPECT_NEAR (numberAfter (result.out, "input ", "peak"), -6.0, 0.05) << what << "\n" << result.out;
        EXPECT_NEAR (numberAfter (result.out, "input ", "true peak"), -6.0, 0.15) << what;
        for (const auto* label : { "peak", "true peak", "loudness" })
            EXPECT_TRUE (std::isfinite (numberAfter (result.out, "output", label))) << what << "\n" << result.out;
        // A missing line gives NaN, which fails this comparison too.
        EXPECT_GE (numberAfter (result.out, "largest drop", "20 ms:"), 0.0) << what;
        EXPECT_EQ (filesInFolder(), juce::StringArray ({ "in.wav", "out.wav", "sc.wav" })) << what;
        // Removed so that the next row cannot pass by reading this row's output.
        file ("out.wav").deleteFile();
    }
}

// The plug-in itself reports the values back after the render, so each one really
// reached it; none of these is the parameter's default.
TEST_F (RenderBinary, SettingsReachThePlugInInTheirOwnUnits)
{
    writeWav (file ("in.wav"), sine (2, 48000.0, 0.5, 441.0, 0.5f), 48000.0, 24);
    const auto result = run ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(),
                               "--set", "threshold=-20", "--set", "ratio=8", "--set", "autorelease=0",
                               "--set", "scFilter=120", "--set", "attack=0.5" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // One unbroken phrase, so the order of the command line, the units and the number of decimals
    // are all checked: autorelease=0 has to come back as "Off" and attack=0.5 as "0.50 ms".
    EXPECT_TRUE (result.out.contains ("settings: threshold -20.0 dB, ratio 8.0:1, autorelease Off, scFilter 120 Hz, attack 0.50 ms"))
        << result.out;
}

// The renderer takes the plug-in's latency out: an impulse lands where it was in the input, in a
// file as long as the input, at each lookahead and oversampling.
TEST_F (RenderBinary, TheOutputLinesUpWithTheInputWhateverTheLatency)
{
    // The click sits in the middle of the file, so a shift in either direction would show.
    juce::AudioBuffer<float> impulse (2, 24000);
    impulse.clear();
    impulse.setSample (0, 12000, 0.5f);
    impulse.setSample (1, 12000, 0.5f);
    writeWav (file ("click.wav"), impulse, 48000.0, 32);

    struct Case { const char* lookahead; const char* oversampling; int latency; };
    // Lookahead accounts for 48 samples per millisecond: 5 ms is 240. Oversampling adds its own
    // delay, 39 samples at 2x; at 4x with 10 ms, 480 of the 527 come from the lookahead and 47
    // from the oversampling.
    const Case cases[] = { { "0", "Off", 0 }, { "5", "Off", 240 }, { "0", "2x", 39 }, { "10", "4x", 527 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lookahead) + " ms, " + c.oversampling);
        const auto out = file ("aligned.wav");
        // The click peaks at -6 dBFS, below the threshold of 0 dB, so its height can be checked as
        // well as its place. Blocks of 100 are shorter than the 240 and 527 samples of latency,
        // which therefore span several blocks.
        const auto result = run ({ file ("click.wav").getFullPathName(), out.getFullPathName(), "--float", "--block", "100",
                                   "--set", "threshold=0", "--set", juce::String ("lookahead=") + c.lookahead,
                                   "--set", juce::String ("oversampling=") + c.oversampling });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // Compares two truth values: the line must be there when there is latency and absent when
        // there is none.
        EXPECT_EQ (result.out.contains ("latency: " + juce::String (c.latency) + " samples, compensated"), c.latency > 0) << result.out;

        auto reader = openWav (out);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 24000);
        juce::AudioBuffer<float> rendered (2, 24000);
        reader->read (&rendered, 0, 24000, 0, true, true);
        // Finds the largest absolute value in the first channel. The strict comparison keeps the
        // earliest of equal peaks.
        int loudest = 0;
        for (int k = 0; k < 24000; ++k)
            if (std::abs (rendered.getSample (0, k)) > std::abs (rendered.getSample (0, loudest)))
                loudest = k;
        EXPECT_EQ (loudest, 12000);
        // The tolerance leaves room for small changes made by the oversampling filters.
        EXPECT_NEAR (rendered.getSample (0, loudest), 0.5f, 0.02f);
    }
}

TEST_F (RenderBinary, DemoIsWrittenAsA24BitStereoFile)
{
    const auto result = run ({ "--demo", file ("demo.wav").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    auto reader = openWav (file ("demo.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 8 * 48000);
}

// A factory preset by name and its VST3 file give the same render, and --set goes on top of either.
TEST_F (RenderBinary, PresetsByNameAndFileSetEveryValue)
{
    writeWav (file ("in.wav"), sine (2, 48000.0, 1.0, 441.0, 0.7f), 48000.0, 24);
    const auto in = file ("in.wav").getFullPathName();
    const auto presetFile = juce::File (QZ_PRESET_DIR).getChildFile ("Drum Bus Punch.vstpreset").getFullPathName();

    // Written in lower case to show that factory names match regardless of case.
    const auto byName = run ({ in, file ("name.wav").getFullPathName(), "--preset", "drum bus punch" });
    ASSERT_EQ (byName.exitCode, 0) << byName.err;
    for (const auto* part : { "threshold -24.0 dB", "ratio 4.0:1", "outGain 3.0 dB", "autorelease Off", "mix 100" })
        EXPECT_TRUE (byName.out.contains (part)) << part << " in\n" << byName.out;

    const auto byFile = run ({ in, file ("file.wav").getFullPathName(), "--preset", presetFile });
    ASSERT_EQ (byFile.exitCode, 0) << byFile.err;
    juce::MemoryBlock a, b;
    // The complete files are compared, headers included, so format and length must agree as well
    // as the samples.
    ASSERT_TRUE (file ("name.wav").loadFileAsData (a) && file ("file.wav").loadFileAsData (b));
    EXPECT_TRUE (a == b) << "the preset file and the factory name render alike";

    // A control: if the preset were ignored in both runs above, their files would match too. A
    // render without a preset has to differ.
    const auto none = run ({ in, file ("none.wav").getFullPathName() });
    ASSERT_EQ (none.exitCode, 0) << none.err;
    juce::MemoryBlock plain;
    ASSERT_TRUE (file ("none.wav").loadFileAsData (plain));
    EXPECT_FALSE (plain == a) << "the preset changes the sound";

    // --set stands before --preset here and still wins, so the order on the command line does not
    // matter. The ratio shows that the preset's other values remain.
    const auto onTop = run ({ in, file ("top.wav").getFullPathName(), "--set", "threshold=-10", "--preset", presetFile });
    ASSERT_EQ (onTop.exitCode, 0) << onTop.err;
    EXPECT_TRUE (onTop.out.contains ("threshold -10.0 dB") && onTop.out.contains ("ratio 4.0:1")) << onTop.out;
}

namespace
{
// Runs of spaces produce empty tokens, which are dropped, so the padding of the table's columns
// does not matter.
juce::StringArray wordsOf (const juce::String& line)
{
    auto words = juce::StringArray::fromTokens (line, " ", "");
    words.removeEmptyStrings();
    return words;
}
} // namespace

// Three files, one not audio, two at a time: the two good ones come out bit for bit as
// rendered one by one, the bad one is named with its reason, and the exit status says so.
TEST_F (RenderBinary, ABatchRendersEachFileAsASingleRenderWould)
{
    // A single render needs its output folder to exist. The "batch" folder is deliberately not
    // created here, so the batch run has to make it.
    ASSERT_TRUE (file ("single").createDirectory());
    writeWav (file ("drums.wav"), sine (2, 48000.0, 3.0, 97.0, 0.9f), 48000.0, 24);
    writeWav (file ("vocal.wav"), sine (1, 44100.0, 2.0, 620.0, 0.4f), 44100.0, 16);
    ASSERT_TRUE (file ("broken.wav").replaceWithText ("this is not audio"));
    const juce::StringArray preset { "--preset", "Parallel Smash" };

    for (const auto* name : { "drums.wav", "vocal.wav" })
    {
        auto arguments = juce::StringArray { file (name).getFullPathName(), file ("single").getChildFile (name).getFullPathName() };
        arguments.addArray (preset);
        const auto single = run (arguments);
        ASSERT_EQ (single.exitCode, 0) << name << ": " << single.err;
    }

    // The broken file stands between the good ones, so a batch that stopped at the first failure
    // would leave vocal.wav unrendered.
    auto arguments = juce::StringArray { file ("drums.wav").getFullPathName(), file ("broken.wav").getFullPathName(),
                                         file ("vocal.wav").getFullPathName(), "--out-dir", file ("batch").getFullPathName(),
                                         "--jobs", "2" };
    arguments.addArray (preset);
    const auto batch = run (arguments);

    EXPECT_NE (batch.exitCode, 0);
    EXPECT_TRUE (batch.err.contains ("1 of 3 files failed")) << batch.err;

    // Trimmed first, so the final newline adds no empty line to the count checked below.
    const auto lines = juce::StringArray::fromLines (batch.out.trimEnd());
    int progressLines = 0;
    // Counts lines such as "[1/3] ..." without looking at their order, because with two jobs the
    // files may finish in either order.
    for (const auto& line : lines)
        progressLines += line.startsWith ("[") && line.contains ("/3] ") ? 1 : 0;
    EXPECT_EQ (progressLines, 3) << batch.out;
    EXPECT_TRUE (batch.out.contains ("broken.wav: failed: ") && batch.out.contains ("not a WAV file")) << batch.out;

    // The table: a heading, then the files in the order given.
    int tableStart = -1;
    // Stops at the first heading found; the index stays at -1 if there is none.
    for (int i = 0; i < lines.size() && tableStart < 0; ++i)
        if (wordsOf (lines[i]).joinIntoString (" ") == "file in LUFS in dBTP out LUFS out dBTP drop dB")
            tableStart = i;
    ASSERT_GE (tableStart, 0) << batch.out;
    // The heading and three rows must be the last lines, with nothing after them.
    ASSERT_EQ (lines.size(), tableStart + 4) << batch.out;
    EXPECT_TRUE (lines[tableStart + 1].startsWith ("drums.wav ")) << batch.out;
    EXPECT_TRUE (lines[tableStart + 2].startsWith ("broken.wav  failed: ") && lines[tableStart + 2].contains ("not a WAV")) << batch.out;
    EXPECT_TRUE (lines[tableStart + 3].startsWith ("vocal.wav ")) << batch.out;
    for (const auto row : { 1, 3 })
    {
        // Six cells: the file name and five figures. This works because the names contain no
        // spaces.
        const auto cells = wordsOf (lines[tableStart + row]);
        ASSERT_EQ (cells.size(), 6) << lines[tableStart + row];
        // Text that is not a number converts to 0, which is finite, so the characters are checked
        // as well. That rejects "-inf" or a word in a column.
        for (int i = 1; i < 6; ++i)
            EXPECT_TRUE (std::isfinite (cells[i].getDoubleValue()) && cells[i].containsOnly ("-+.0123456789")) << lines[tableStart + row];
        // The last column is the largest drop.
        EXPECT_GT (cells[5].getDoubleValue(), 3.0) << "Parallel Smash takes a lot off: " << lines[tableStart + row];
    }

    // Two files rendered side by side must not influence each other: with shared state between the
    // jobs, the bytes could differ from those of the single renders.
    for (const auto* name : { "drums.wav", "vocal.wav" })
    {
        juce::MemoryBlock single, batched;
        ASSERT_TRUE (file ("single").getChildFile (name).loadFileAsData (single));
        ASSERT_TRUE (file ("batch").getChildFile (name).loadFileAsData (batched)) << name;
        EXPECT_TRUE (single == batched) << name << " differs from its single render";
    }
    juce::StringArray written;
    for (const auto& entry : file ("batch").findChildFiles (juce::File::findFilesAndDirectories, false))
        written.add (entry.getFileName());
    written.sort (false);
    EXPECT_EQ (written, juce::StringArray ({ "drums.wav", "vocal.wav" })) << "nothing for the broken file, no temporary files";
}

// The editor's face is built into the binaries: with only DejaVu to be found (JUCE reads its font
// folders from JUCE_FONT_PATH before the system's), the editor is drawn pixel for pixel as with the
// system's fonts, where Debian's fonts-urw-base35 holds the same face.
TEST_F (RenderBinary, TheEditorIsDrawnAlikeWithOnlyDejaVuInstalled)
{
    // Fatal, because without the installed face the first picture would be no reference to compare
    // with.
    const juce::File urwFace ("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    ASSERT_TRUE (urwFace.existsAsFile()) << "the comparison needs the face installed, as tools/setup.sh does";

    const auto dejaVu = file ("dejavu");
    ASSERT_TRUE (dejaVu.createDirectory());
    // Copied into a folder that holds nothing else, which then serves as the font path for the
    // second picture.
    for (const auto& font : juce::File ("/usr/share/fonts/truetype/dejavu").findChildFiles (juce::File::findFiles, false, "*.ttf"))
        ASSERT_TRUE (font.copyFileTo (dejaVu.getChildFile (font.getFileName())));
    ASSERT_TRUE (dejaVu.getChildFile ("DejaVuSans.ttf").existsAsFile()) << "Debian's fonts-dejavu-core";

    writeWav (file ("in.wav"), sine (2, 48000.0, 2.0, 441.0, 0.7f), 48000.0, 24);
    for (const juce::StringArray options : { juce::StringArray { "--scale", "1" }, juce::StringArray { "--scale", "2", "--dark" } })
    {
        const auto what = options.joinIntoString (" ");
        // Uses EXPECT inside because a lambda that returns an image cannot contain an ASSERT. If
        // the run leaves no readable picture, the image is invalid and the check on isValid below
        // ends the test.
        const auto picture = [&] (const juce::String& name, const juce::StringArray& environment)
        {
            auto arguments = juce::StringArray { file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(),
                                                 "--set", "threshold=-30", "--snapshot", file (name).getFullPathName() };
            arguments.addArray (options);
            const auto result = run (arguments, environment);
            EXPECT_EQ (result.exitCode, 0) << what << ": " << result.err;
            return juce::ImageFileFormat::loadFrom (file (name));
        };

        const auto installed = picture ("installed.png", {});
        // The same render with one variable added to the environment, so a difference between the
        // pictures can be put down to the fonts found.
        const auto onlyDejaVu = picture ("dejavu.png", { "JUCE_FONT_PATH=" + dejaVu.getFullPathName() });
        ASSERT_TRUE (installed.isValid() && onlyDejaVu.isValid()) << what;
        const auto difference = qztest::differenceBetween (installed, onlyDejaVu);
        // No tolerance at all: one differing pixel fails, and the message gives the position of
        // the first.
        EXPECT_EQ (difference.pixels, 0) << what << ": first at " << difference.first.toString();
    }
}
