#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testsupport
{
    // Sets process environment variables for a scope and restores them afterwards (each
    // to the value it had before the first change, or unset).
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment() = default;

        // One variable for the scope; a null value unsets it.
        ScopedEnvironment (const std::string& name, const char* value)
        {
            if (value != nullptr)
                set (name, juce::String::fromUTF8 (value));
            else
                unset (name);
        }

        ScopedEnvironment (const std::string& name, const juce::String& value) { set (name, value); }

        ~ScopedEnvironment()
        {
            for (auto& [name, old] : saved)
            {
                if (old.has_value())
                    ::setenv (name.c_str(), old->c_str(), 1);
                else
                    ::unsetenv (name.c_str());
            }
        }

        void set (const std::string& name, const juce::String& value)
        {
            remember (name);
            ::setenv (name.c_str(), value.toRawUTF8(), 1);
        }

        void unset (const std::string& name)
        {
            remember (name);
            ::unsetenv (name.c_str());
        }

    private:
        void remember (const std::string& name)
        {
            if (saved.count (name) != 0)
                return;

            const auto* value = std::getenv (name.c_str());
            saved[name] = value != nullptr ? std::optional<std::string> (value) : std::nullopt;
        }

        std::map<std::string, std::optional<std::string>> saved;

        JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
    };
}
