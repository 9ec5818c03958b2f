// tonebins-plan signal in-process: its refusals, its summary, its warning
// and its plot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "signal_test_support.h"

namespace {

TEST(SignalCommand, BadInputGivesStatus2AndWritesNothing) {
    struct Case {
        const char* name;
        std::string daf;                  // t.daf, if any
        std::vector<std::string> words;
        std::string err;
        std::string other = "";           // another input, "name=bytes"
    };
    const std::string pair = "Pair\n3000\n6000\n";
    const std::string csv = "p.csv=tone,bin,frequency_hz,phase_rad\nF1,1024,3000,0\n";
    const Case cases[] = {
        {"a tone off its bin centre", "T\n3000\n1000\n", {"t.daf", "-o", "t.wav"},
         "t.daf: line 3: F2 at 1000 Hz is not on a bin centre; the nearest is 999.0234375 Hz, bin 341"},
        {"no tones", "Empty\n", {"t.daf", "-o", "t.wav"}, "t.daf: holds no tones"},
        {"a tone beyond the last bin", "T\n23950\n", {"t.daf", "-o", "t.wav", "--points", "256"},
         "t.daf: line 2: F1 at 23950 Hz lies beyond the last bin, 127 at 23812.5 Hz"},
        {"a tone at 0 Hz", "T\n0\n", {"t.daf", "-o", "t.wav"},
         "t.daf: line 2: F1 at 0 Hz lies below the first bin, 1 at 2.9296875 Hz"},
        {"a tone that is no number", "T\n1e999\n", {"t.daf", "-o", "t.wav"},
         "t.daf: line 2: F1 is not a finite frequency (inf Hz)"},
        {"two tones on one bin", "T\n3000\n6000\n3000\n", {"t.daf", "-o", "t.wav"},
         "t.daf: line 4: F3 shares bin 1024 with F1"},
        {"a level above 0 dBFS", pair, {"t.daf", "-o", "t.wav", "--level", "0.5"},
         "--level: 0.50 dBFS lies above full scale"},
        {"no whole period", pair, {"t.daf", "-o", "t.wav", "--periods", "0"},
         "--periods: 0 periods hold no whole period"},
        {"no time", pair, {"t.daf", "-o", "t.wav", "--seconds", "0"}, "--seconds: 0 s holds no whole period"},
        {"both lengths", pair, {"t.daf", "-o", "t.wav", "--seconds", "1", "--periods", "2"},
         "--seconds excludes --periods"},
        {"an unknown ending", pair, {"t.daf", "-o", "t.mp3"},
         "t.mp3: ends in none of .wav, .flac, .aif and .aiff"},
        {"no ending", pair, {"t.daf", "-o", "t"}, "t: ends in none of .wav, .flac, .aif and .aiff"},
        {"an unknown bit depth", pair, {"t.daf", "-o", "t.wav", "--bits", "20"},
         "--bits: 20 not in {16,24,32f}"},
        {"float in FLAC", pair, {"t.daf", "-o", "t.flac", "--bits", "32f"},
         "t.flac: FLAC holds 16- or 24-bit samples, not 32-bit float"},
        {"a rate that no header holds", "T\n2756.28125\n", {"t.daf", "-o", "t.wav", "--rate", "44100.5"},
         "t.wav: a sound file's rate is a whole number of Hz from 1 to 2147483647"},
        {"a length beyond WAV", pair, {"t.daf", "-o", "t.wav", "--periods", "100000", "--bits", "32f"},
         "t.wav: too long for a WAV or AIFF file, which holds at most 4 GiB of samples"},
        {"fades longer than the file", pair, {"t.daf", "-o", "t.wav", "--periods", "1", "--fade", "200"},
         "t.wav: the fades of both ends are longer than the file"},
        {"an output that cannot be written", pair, {"t.daf", "-o", "missing/t.wav"},
         "missing/t.wav: cannot write: No such file or directory"},
        {"a plot that cannot be written", pair, {"t.daf", "-o", "t.wav", "--plot", "missing/t.svg"},
         "missing/t.svg: cannot write: No such file or directory"},
        {"too few levels", pair, {"t.daf", "-o", "t.wav", "--amplitudes", "a.txt"},
         "a.txt: holds 1 levels for 2 tones", "a.txt=0\n"},
        {"a level that is no number", pair, {"t.daf", "-o", "t.wav", "--amplitudes", "a.txt"},
         "a.txt: line 2: 'loud' is not a level in dB", "a.txt=0\nloud\n"},
        {"a missing levels file", pair, {"t.daf", "-o", "t.wav", "--amplitudes", "none.txt"},
         "none.txt: cannot open: No such file or directory"},
        {"phases of other bins", pair, {"t.daf", "-o", "t.wav", "--phases-in", "p.csv"},
         "p.csv: line 3: bin 2047 is not the bin of F2, 2048", csv + "F2,2047,5997,0\n"},
        {"phases for fewer tones", pair, {"t.daf", "-o", "t.wav", "--phases-in", "p.csv"},
         "p.csv: holds 1 phases for 2 tones", csv},
        {"phases and a method", pair, {"t.daf", "-o", "t.wav", "--phases-in", "p.csv", "--phases", "zero"},
         "--phases excludes --phases-in", csv},
        {"points not a power of two", pair, {"t.daf", "-o", "t.wav", "--points", "1000"},
         "--points: must be a power of two from 256 to 16777216, not 1000"},
        {"a missing input", "", {"missing.daf", "-o", "t.wav"},
         "missing.daf: cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        TempDir folder;
        size_t inputs = 0;
        if (!c.daf.empty()) {
            write_file(folder.file("t.daf"), c.daf);
            ++inputs;
        }
        if (!c.other.empty()) {
            const size_t equals = c.other.find('=');
            write_file(folder.file(c.other.substr(0, equals)), c.other.substr(equals + 1));
            ++inputs;
        }
        const RunResult run = signal_run(folder.path(), c.words);
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "tonebins-plan: " + c.err) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(files_in(folder.path()), inputs) << c.name;
    }
}

// The summary of a run with zero phases, whose figures are known: three
// equal tones peak together at 3 / sqrt(1.5), 7.78 dB above their RMS.
TEST(SignalCommand, SummarySaysWhatWasWritten) {
    TempDir folder;
    write_file(folder.file("t.daf"), "Three tones\n3000\n6000\n12000\n");
    const RunResult text = signal_run(folder.path(), {"t.daf", "-o", "t.flac", "--phases", "zero",
                                                      "--bits", "16", "--seconds", "1", "--channels", "2"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out,
              "Three tones\n"
              "3 tones on bins of a 16384-point FFT at 48000 Hz\n"
              "period 16384 samples, 0.341333333 s; 3 periods, 1.024 s, 2 channels\n"
              "phases zero\n"
              "crest factor 2.4495 (7.78 dB) at the samples, 2.4495 (7.78 dB) at the true peak\n"
              "peak -1.00 dBFS, true peak -1.00 dBFS, RMS -8.78 dBFS\n"
              "wrote t.flac: FLAC, 16-bit, TPDF dither\n");

    const RunResult json = signal_run(folder.path(), {"t.daf", "-o", "t.aiff", "--effort", "1",
                                                      "--format", "json", "--bits", "32f"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json summary = nlohmann::json::parse(json.out);
    // Schema 2: the reports' title, settings and tones in place of
    // schema 1's header, rate_hz, points and the count of tones.
    EXPECT_EQ(summary["schema_version"], 2);
    EXPECT_EQ(summary["tones"].size(), 3u);
    EXPECT_EQ(summary["title"], "Three tones");
    EXPECT_FALSE(summary.contains("header"));
    EXPECT_EQ(summary["settings"]["rate_hz"], 48000.0);
    EXPECT_EQ(summary["settings"]["points"], 16384);
    const double bins[] = {1024, 2048, 4096};
    for (size_t k = 0; k < 3; ++k) {
        const nlohmann::json& tone = summary["tones"][k];
        EXPECT_EQ(tone["name"], "F" + std::to_string(k + 1));
        EXPECT_EQ(tone["bin"], bins[k]);
        EXPECT_EQ(tone["frequency_hz"], bins[k] * 48000 / 16384);
        EXPECT_EQ(tone["level_db"], 0.0);
        // Equal tones share the power: each is the RMS less 10 log10(3 / 2).
        EXPECT_NEAR(tone["level_dbfs"].get<double>(), summary["rms_dbfs"].get<double>() - 10 * std::log10(1.5),
                    1e-9);
    }
    EXPECT_EQ(summary["period_samples"], 16384);
    EXPECT_EQ(summary["periods"], 30);
    EXPECT_DOUBLE_EQ(summary["duration_seconds"].get<double>(), 30 * 16384 / 48000.0);
    EXPECT_EQ(summary["phases_method"], "optimized");
    EXPECT_EQ(summary["optimizer_starts"], 1);
    EXPECT_EQ(summary["container"], "AIFF");
    EXPECT_EQ(summary["dither"], "none");
    EXPECT_DOUBLE_EQ(summary["peak_dbfs"].get<double>(), -1);
    const double crest = summary["crest_factor"].get<double>();
    EXPECT_DOUBLE_EQ(summary["crest_factor_db"].get<double>(), db(crest));
    EXPECT_LT(crest, 2.4495 / 1.2);  // well below zero phases
    EXPECT_NEAR(summary["rms_dbfs"].get<double>(), -1 - db(crest), 1e-9);
    EXPECT_GE(summary["true_peak_dbfs"].get<double>(), -1);
    // The file holds what the summary says.
    const Sound sound = read_sound(folder.file("t.aiff"));
    double peak = 0, energy = 0;
    for (double v : sound.samples) {
        peak = std::max(peak, std::fabs(v));
        energy += v * v;
    }
    EXPECT_NEAR(db(peak), -1, 0.01);
    EXPECT_NEAR(db(std::sqrt(energy / static_cast<double>(sound.samples.size()))),
                summary["rms_dbfs"].get<double>(), 0.01);
}

// The record of the file's title gives the rate and the FFT length, an
// option given wins with a note, and the record's IM order, which no
// signal forms, is no reason to refuse it.
TEST(SignalCommand, TakesTheRecordsRateAndLength) {
    TempDir folder;
    write_file(folder.file("t.daf"),
               "Recorded [tonebins-plan: rate=44100 points=4096 im=9 mixing=all]\n538.330078125\n4306.640625\n");
    const RunResult run = signal_run(folder.path(), {"t.daf", "-o", "t.wav", "--phases", "zero"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, run.out.find("\nphases")),
              "Recorded\n"
              "2 tones on bins of a 4096-point FFT at 44100 Hz\n"
              "period 4096 samples, 0.0928798186 s; 108 periods, 10.0310204 s, 1 channel");
    EXPECT_EQ(read_sound(folder.file("t.wav")).info.samplerate, 44100);

    const RunResult given = signal_run(folder.path(), {"t.daf", "-o", "t.wav", "--points", "8192",
                                                       "--phases", "zero", "--format", "json"});
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.err, "tonebins-plan: note: t.daf: --points 8192 differs from the file's 4096\n");
    const nlohmann::json summary = nlohmann::json::parse(given.out);
    EXPECT_EQ(summary["settings"]["points"], 8192);
    EXPECT_EQ(summary["settings"]["rate_hz"], 44100.0);
    EXPECT_EQ(summary["settings"]["im"], 9);
    EXPECT_EQ(summary["tones"][1]["bin"], 800);
}

// A peak between the samples above full scale: a warning, and status 0.
TEST(SignalCommand, WarnsOfATruePeakAboveFullScale) {
    TempDir folder;
    write_file(folder.file("t.daf"), "Quarter rate\n12000\n");
    write_file(folder.file("p.csv"), "tone,bin,frequency_hz,phase_rad\nF1,4096,12000,0.7853981633974483\n");
    const RunResult run = signal_run(folder.path(), {"t.daf", "-o", "t.wav", "--phases-in", "p.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("peak -1.00 dBFS, true peak 2.01 dBFS"), std::string::npos) << run.out;
    EXPECT_EQ(run.err,
              "tonebins-plan: warning: the true peak lies at 2.01 dBFS, above full scale, where a "
              "converter may clip\n");
}

// The picture of one period: well-formed, the same bytes for the same data.
TEST(SignalCommand, PlotsOnePeriod) {
    TempDir folder;
    write_file(folder.file("t.daf"), daf_of_bins(log_bins(10, 16384)));
    for (const char* name : {"a.svg", "b.svg"}) {
        const RunResult run = signal_run(folder.path(), {"t.daf", "-o", "t.wav", "--phases", "schroeder",
                                                         "--periods", "1", "--plot", name});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string svg = read_file(folder.file("a.svg"));
    EXPECT_TRUE(svg == read_file(folder.file("b.svg")));
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_NE(svg.find(">peak -1.00 dBFS</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Test tones</text>"), std::string::npos);
    const std::string command = "xmllint --noout '" + folder.file("a.svg") + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
