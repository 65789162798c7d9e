/*
 * Turns stored text and vars into numbers and switches, without signed overflow on the way or NaN
 * in the result. numberFromText copies the leading number into a short buffer and leaves the final
 * conversion to the framework's reader. The var functions send strings through the text functions
 * and leave other types to the var's own conversion.
 */
#include "family/state/TextValues.h"

#include <cmath>
#include <limits>
#include <string>

namespace family
{
namespace
{
// The framework writes exponent digits this way, garbage included for exponents above 999.
void appendExponentDigits (std::string& out, juce::int64 exponent)
{
    // Exponent 45 gives "045". For 1234 hundreds is 12, and '0' plus 12 is '<', which is no digit.
    const auto e = (int) exponent;
    const auto hundreds = e / 100;
    const auto tens = (e - hundreds * 100) / 10;
    const auto units = e - hundreds * 100 - tens * 10;
    out += (char) ('0' + (char) hundreds);
    out += (char) ('0' + (char) tens);
    out += (char) ('0' + (char) units);
}
} // namespace

// The same steps as juce::CharacterFunctions::readDoubleValue, with the exponent counted in
// 64 bits and capped, so that its result is the framework's for every text the framework
// reads without overflow. The mantissa it keeps is at most 18 digits and the exponent at
// most three, which the framework then reads safely.
double numberFromText (const juce::String& text)
{
    constexpr int maxSignificantDigits = 17 + 1;
    // The exponent stops growing at its first value of 2^40 or more, which is below 1.1e13: 64
    // bits hold it, and extraExponent, bounded by the text's length, cannot bring it back into
    // range.
    constexpr juce::int64 exponentCap = (juce::int64) 1 << 40;

    auto t = text.getCharPointer().findEndOfWhitespace();
    std::string buffer;
    bool negative = false;

    if (*t == '-')
    {
        negative = true;
        buffer += '-';
        ++t;
    }
    else if (*t == '+')
    {
        ++t;
    }

    if ((*t == 'n' || *t == 'N') && (t[1] == 'a' || t[1] == 'A') && (t[2] == 'n' || t[2] == 'N'))
        return 0.0;

    if (*t == 'i' || *t == 'I')
    {
        // Only three letters are compared, so "info" counts as infinity too; restoreState clamps
        // that to the parameter's range.
        if ((t[1] == 'n' || t[1] == 'N') && (t[2] == 'f' || t[2] == 'F'))
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return 0.0;
    }

    if (*t == 'n' || *t == 'N')
        return 0.0;

    int numSigFigs = 0;
    juce::int64 extraExponent = 0;
    bool decimalPointFound = false, leadingZeros = false;

    for (;;)
    {
        if (t.isDigit())
        {
            const auto digit = (int) t.getAndAdvance() - '0';

            if (decimalPointFound)
            {
                if (numSigFigs >= maxSignificantDigits)
                    continue;
            }
            else
            {
                if (numSigFigs >= maxSignificantDigits)
                {
                    // An integer digit past the 18th is dropped but still scales the number: 22
                    // digits keep 18 and leave extraExponent at 4. A dropped fraction digit
                    // changes no scale.
                    ++extraExponent;
                    continue;
                }

                if (numSigFigs == 0 && digit == 0)
                {
                    // Zeros before the first figure are not copied, but the flag lets "0" pass the
                    // check for digits after the loop.
                    leadingZeros = true;
                    continue;
                }
            }

            buffer += (char) ('0' + digit);
            ++numSigFigs;
        }
        else if (! decimalPointFound && *t == '.')
        {
            ++t;
            buffer += '.';
            decimalPointFound = true;
        }
        else
        {
            break;
        }
    }

    if (! leadingZeros && numSigFigs == 0)
        return 0.0;

    if (*t == 'e' || *t == 'E')
    {
        buffer += 'e';
        bool positive = true;
        ++t;

        if (*t == '-')
        {
            positive = false;
            ++t;
        }
        else if (*t == '+')
        {
            ++t;
        }

        juce::int64 exponent = 0;
        while (t.isDigit())
        {
            const auto digit = (int) t.getAndAdvance() - '0';
            if ((digit != 0 || exponent != 0) && exponent < exponentCap)
                exponent = exponent * 10 + digit;
        }

        // Dropped integer digits join the written exponent: 20 digits followed by "e-5" give 2 -
        // 5, written as "e-003".
        exponent = extraExponent + (positive ? exponent : -exponent);

        if (exponent < 0)
        {
            // min_exponent10 is -307, so -308 still goes to the reader and -309 becomes a signed
            // zero; at the top 309 passes and 310 is infinity.
            if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
                return negative ? -0.0 : 0.0;

            buffer += '-';
            exponent = -exponent;
        }
        else if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
        {
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }

        appendExponentDigits (buffer, exponent);
    }
    else if (extraExponent > 0)
    {
        buffer += 'e';
        appendExponentDigits (buffer, juce::jmin (extraExponent, (juce::int64) std::numeric_limits<int>::max()));
    }

    const auto value = juce::String (buffer.c_str()).getDoubleValue();
    return std::isnan (value) ? 0.0 : value;
}

bool integerIsNonZero (const juce::String& text)
{
    // Only whether the wrapped 32-bit value is zero matters, and negation never changes that.
    auto t = text.getCharPointer().findEndOfWhitespace();
    if (*t == '-')
        ++t;

    juce::uint32 value = 0;
    for (;;)
    {
        const auto c = t.getAndAdvance();
        if (c < '0' || c > '9')
            break;
        // Unsigned arithmetic wraps by definition: "4294967296" comes to 0 and so counts as zero.
        value = value * 10u + (juce::uint32) (c - '0');
    }
    return value != 0;
}

double numberFromVar (const juce::var& value)
{
    const auto number = value.isString() ? numberFromText (value.toString()) : (double) value;
    // A NaN would pass straight through the jlimit in restoreState, since both its comparisons are
    // false.
    return std::isnan (number) ? 0.0 : number;
}

bool flagFromVar (const juce::var& value)
{
    if (! value.isString())
        return (bool) value;

    const auto text = value.toString();
    // The words must match whole, so outer spaces go first; the integer test skips leading ones
    // itself and accepts "2x".
    const auto trimmed = text.trim();
    return integerIsNonZero (text) || trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
}
} // namespace family
