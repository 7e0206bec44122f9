// The Punkt trainer: counting passes over annotated tokens, and the
// derivation of abbreviations, collocations and sentence starters from the
// counts. Every literal and the order of every sum are part of the result:
// this file is built without contraction into fused multiply-adds.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/hash_tables.hpp"
#include "core/base/string_map.hpp"
#include "core/punkt/decision.hpp"
#include "core/punkt/parameters.hpp"
#include "core/punkt/tokens.hpp"
#include "core/punkt/trainer.hpp"
#include "core/text/case.hpp"
#include "core/text/characters.hpp"
#include "core/text/token_properties.hpp"
#include "core/text/utf8.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::punkt {

namespace {

constexpr double kLn099 = -0.01005033585350145;  // ln 0.99
constexpr double kLn001 = -4.605170185988091;    // ln 0.01

// The model's 32-bit counts stop at their maximum instead of wrapping.
void add_saturating(uint32_t& count, uint64_t n) noexcept {
    const uint64_t sum = static_cast<uint64_t>(count) + n;
    count =
        sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(sum);
}

// 1.5 times the log-likelihood ratio of `with` period-final and `without`
// other occurrences at period share p, against shares of 0.99 and 0.01.
double period_log_likelihood(double with, double without, double p) noexcept {
    double l = 0.0;
    if (with > 0) l += with * std::log(p + 1e-8);
    if (without > 0) l += without * std::log(1.0 - p + 1e-8);
    double m = 0.0;
    if (without > 0) m += without * kLn001;
    if (with > 0) m += with * kLn099;
    const double llr = -2.0 * (l - m);
    return std::isfinite(llr) ? 1.5 * llr : 0.0;
}

// Letters: ASCII letters and the Alphabetic property.
bool is_letter_cp(char32_t c) noexcept {
    return c < 0x80 ? is_ascii_alpha(c) : unicode::has_property(c, unicode::Prop::Alphabetic);
}

bool is_lower_letter_cp(char32_t c) noexcept {
    return c < 0x80 ? (c >= 'a' && c <= 'z') : unicode::has_property(c, unicode::Prop::Lowercase);
}

bool is_alphanumeric_cp(char32_t c) noexcept {
    return c < 0x80 ? is_ascii_alnum(c) : unicode::has_property(c, unicode::Prop::Alphabetic) || is_number_char(c);
}

template <class Pred>
bool any_char(std::string_view s, Pred&& pred) noexcept {
    for (size_t i = 0; i < s.size();)
        if (pred(next_char(s, i))) return true;
    return false;
}

// The entry of a type's statistics, created zeroed on first use.
TokenStats& stats_for(Parameters& params, std::string_view key) {
    auto it = params.token_stats.find(key);
    if (it == params.token_stats.end()) it = params.token_stats.emplace(std::string(key), TokenStats{}).first;
    return it->second;
}

// An abbreviation candidate by shape: 2 to max_len bytes ending with ".",
// with a letter before the period, and, from 5 bytes on, something before
// the period that is not a lower-case letter.
bool is_abbreviation_shape(std::string_view type, size_t max_len) noexcept {
    if (type.size() < 2 || type.size() > max_len || type.back() != '.') return false;
    const std::string_view body = type.substr(0, type.size() - 1);
    if (type.size() >= 5 && !any_char(body, [](char32_t c) { return !is_lower_letter_cp(c); })) return false;
    return any_char(body, is_letter_cp);
}

// Writes one line to the process's standard error stream (the descriptor,
// not a buffered stream of this or any other runtime).
void report_line(const std::string& line) noexcept {
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(2, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a report that cannot be written is dropped, training goes on
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

void report_final(const Parameters& p) {
    report_line("Training complete!\n");
    report_line("  Abbreviations: " + std::to_string(p.abbrev_types.size()) + "\n");
    report_line("  Collocations: " + std::to_string(p.collocations.size()) + "\n");
    report_line("  Sentence starters: " + std::to_string(p.sent_starters.size()) + "\n");
}

}  // namespace

// ------------------------------------------------------------ scores

double collocation_log_likelihood(uint64_t ca_count, uint64_t cb_count, uint64_t cab_count, uint64_t n_count) noexcept {
    if (ca_count == 0 || n_count == 0) return 0.0;
    const double ca = static_cast<double>(ca_count);
    const double cb = static_cast<double>(cb_count);
    const double cab = static_cast<double>(cab_count);
    const double n = static_cast<double>(n_count);
    const double p = cb / n;
    const double p1 = cab / ca;
    const double p2 = n > ca ? (cb - cab) / (n - ca) : 0.0;
    const double rest = n - ca - cb + cab;  // neither word
    double t1 = 0.0;
    if (p > 0 && p < 1)
        t1 = cab * std::log(p) + (ca - cab) * std::log(1 - p) + (cb - cab) * std::log(p) + rest * std::log(1 - p);
    double t2 = 0.0;
    if (ca != cab && p1 > 0 && p1 < 1) t2 = cab * std::log(p1) + (ca - cab) * std::log(1 - p1);
    double t3 = 0.0;
    if (p2 > 0 && cb != cab && p2 < 1) t3 = (cb - cab) * std::log(p2) + rest * std::log(1 - p2);
    return -2.0 * (t1 - t2 - t3);
}

double abbreviation_score(std::string_view type, uint64_t with, uint64_t without, uint64_t periods,
                          uint64_t n) noexcept {
    const uint64_t m = with + without;
    double s = 0.0;
    if (n != 0 && m != 0)
        s = period_log_likelihood(static_cast<double>(with), static_cast<double>(without),
                                  static_cast<double>(periods) / static_cast<double>(n));
    double dots = 0, others = 0;
    for (size_t i = 0; i < type.size();) (next_char(type, i) == '.' ? dots : others) += 1;
    const double f_period = dots + 1;
    // A power of the literal, not exp(): the two may differ in the last bit.
    const double f_exp = std::pow(2.718281828459045, -others);
    const double f_len = type.size() > 3 && without > 0 ? std::pow(others, -static_cast<double>(without) / 2.0) : 1.0;
    const double f_ratio = m == 0 ? 1.0 : static_cast<double>(with) / static_cast<double>(m) + 1;
    return (((f_period * s) * f_exp) * f_len) * f_ratio;
}

double abbreviation_confidence(uint64_t with, uint64_t without, double score) noexcept {
    const uint64_t seen = with + without;
    if (seen == 0) return 0.0;
    const double r = static_cast<double>(with) / static_cast<double>(seen);
    if (seen < 10) return r * 0.5;
    if (r > 0.9) {
        double bonus = score / 100;
        if (!(bonus < 0.1)) bonus = 0.1;  // NaN counts as the cap
        return bonus + 0.9;
    }
    return r * 0.7;
}

// ------------------------------------------------------------ model updates

void add_learned_abbreviation(Parameters& params, std::string_view type, uint64_t with, uint64_t without,
                              double score) {
    std::string key;
    to_lower_full(type, key);
    auto it = params.abbrev_types.find(key);
    if (it != params.abbrev_types.end() && std::holds_alternative<ProvidedAbbrev>(it->second)) return;
    params.add_abbreviation(std::move(key),
                            LearnedAbbrev{score, with, without, abbreviation_confidence(with, without, score)});
}

void Trainer::add_provided_abbreviations(const std::vector<std::string>& abbreviations, std::string_view source) {
    for (const std::string& a : abbreviations) {
        std::string_view body = a;
        if (!body.empty() && body.back() == '.') body.remove_suffix(1);
        std::string key;
        to_lower_full(body, key);
        params.add_abbreviation(std::move(key), ProvidedAbbrev{std::string(source), params.total_tokens});
    }
}

// ------------------------------------------------------------ counting passes

namespace {

constexpr uint32_t kNoKey = 0xFFFFFFFF;

// Interns strings into the call's type table.
class Interner {
  public:
    explicit Interner(TrainingTokens& tokens) : tokens_(tokens) {}

    uint32_t intern(std::string&& s) {
        auto it = ids_.find(s);
        if (it != ids_.end()) return it->second;
        // Types are numbered in 32 bits, the last value marking "no key": a
        // call with more distinct types than that is refused, never mixed up.
        if (tokens_.types.size() >= kNoKey) throw_memory();
        const auto id = static_cast<uint32_t>(tokens_.types.size());
        ids_.emplace(s, id);
        tokens_.types.push_back(std::move(s));
        tokens_.keys.push_back(kNoKey);
        return id;
    }

    // The type's key, interned on first need (one level at a time, so a run
    // of periods never recurses).
    void set_key(uint32_t id) {
        if (tokens_.keys[id] != kNoKey) return;
        const std::string& type = tokens_.types[id];
        if (type.size() > 1 && type.back() == '.') {
            const uint32_t key = intern(type.substr(0, type.size() - 1));
            tokens_.keys[id] = key;
        } else {
            tokens_.keys[id] = id;
        }
    }

  private:
    TrainingTokens& tokens_;
    StringMap<uint32_t> ids_;
};

// A token as the break decision takes it (its type copied).
Token decision_token(const TrainingTokens& tokens, const TrainingTokens::Item& it) {
    Token t;
    t.type = tokens.types[it.type];
    t.paragraph_start = it.paragraph_start;
    t.line_start = it.line_start;
    t.line_end = it.line_end;
    t.ellipsis = it.ellipsis;
    t.period_final = it.period_final;
    t.semicolon_final = it.semicolon_final;
    t.sentence_end_punct = it.sentence_end_punct;
    t.first_upper = it.first_upper;
    t.first_lower = it.first_lower;
    t.gap = it.gap;
    return t;
}

// Pairs of type indexes, as one key of a per-call map.
uint64_t pair_key(uint32_t a, uint32_t b) noexcept { return (static_cast<uint64_t>(a) << 32) | b; }
uint32_t pair_first(uint64_t k) noexcept { return static_cast<uint32_t>(k >> 32); }
uint32_t pair_second(uint64_t k) noexcept { return static_cast<uint32_t>(k); }

// Keyed by pairs of type indexes, numbered in order of first sight.
using PairCounts = HashMap<uint64_t, uint64_t, IntHash>;

void add_pairs(PairFreqDist& counts, const TrainingTokens& tokens, const PairCounts& pairs) {
    for (const auto& [k, n] : pairs)
        counts.add(StringPairView(tokens.types[pair_first(k)], tokens.types[pair_second(k)]), n);
}

void add_starters(TypeFreqDist& counts, const TrainingTokens& tokens, const std::vector<uint64_t>& starters) {
    for (size_t id = 0; id < starters.size(); ++id)
        if (starters[id] != 0) counts.add(tokens.types[id], starters[id]);
}

}  // namespace

TrainingTokens annotate_training_tokens(std::string_view text) {
    TrainingTokens out;
    Interner interner(out);
    WordScanner scan(text);
    for (ScannedWord w; scan.next(w);) {
        Token t = annotate_word(w);
        TrainingTokens::Item& it = out.items.emplace_back();
        it.type = interner.intern(std::move(t.type));
        interner.set_key(it.type);
        it.gap = t.gap;
        it.paragraph_start = t.paragraph_start;
        it.line_start = t.line_start;
        it.line_end = t.line_end;
        it.ellipsis = t.ellipsis;
        it.period_final = t.period_final;
        it.semicolon_final = t.semicolon_final;
        it.sentence_end_punct = t.sentence_end_punct;
        it.first_upper = t.first_upper;
        it.first_lower = t.first_lower;
        it.alphanumeric = any_char(w.text, is_alphanumeric_cp);
    }
    return out;
}

void Trainer::count_tokens(const TrainingTokens& tokens) {
    Parameters& p = params;
    const size_t n = tokens.items.size();
    add_saturating(p.total_tokens, n);
    std::vector<uint64_t> type_count(tokens.types.size()), with(tokens.types.size()), without(tokens.types.size());
    std::vector<uint8_t> is_key(tokens.types.size());
    PairCounts next_types;  // (key of a period-final token, type of the next token)
    uint64_t periods = 0;
    for (size_t i = 0; i < n; ++i) {
        const TrainingTokens::Item& t = tokens.items[i];
        const uint32_t key = tokens.key(t);
        ++type_count[t.type];
        is_key[key] = 1;
        if (!t.period_final) {
            ++without[key];
            continue;
        }
        ++periods;
        ++with[key];
        if (i + 1 < n) ++next_types[pair_key(key, tokens.items[i + 1].type)];
    }
    period_token_count += periods;
    add_saturating(p.total_period_tokens, periods);
    for (size_t id = 0; id < tokens.types.size(); ++id) {
        if (type_count[id] != 0) type_counts.add(tokens.types[id], type_count[id]);
        if (!is_key[id]) continue;
        TokenStats& stats = stats_for(p, tokens.types[id]);
        add_saturating(stats.count_with_period, with[id]);
        add_saturating(stats.count_without_period, without[id]);
    }
    for (const auto& [k, count] : next_types) {
        // Every key is in the map by now, so no entry moves while this runs.
        TokenStats& stats = p.token_stats.find(tokens.types[pair_first(k)])->second;
        const std::string& next = tokens.types[pair_second(k)];
        auto it = stats.collocation_counts.find(next);
        if (it == stats.collocation_counts.end()) it = stats.collocation_counts.emplace(next, 0).first;
        add_saturating(it->second, count);
    }
    for (const std::string& a : options.always_abbreviations) add_learned_abbreviation(p, a, 10, 1, 10.0);
}

void Trainer::first_pass(TrainingTokens& tokens) {
    const Parameters& p = params;
    std::vector<int8_t> is_abbreviation(tokens.types.size(), -1);  // per key, asked once
    const size_t n = tokens.items.size();
    for (size_t i = 0; i < n; ++i) {
        TrainingTokens::Item& t = tokens.items[i];
        if (t.period_final) {
            // Types are lower case already, so the key is the type as it stands.
            int8_t& known = is_abbreviation[tokens.key(t)];
            if (known < 0) known = p.is_abbreviation(tokens.types[tokens.key(t)]);
            t.abbr = known != 0;
        }
        if (t.ellipsis) {
            t.sentbreak = false;
            continue;
        }
        // Tokens that end neither with ".", "!" or "?" nor with ";" at a line
        // end never break; only the others need the full decision.
        if (!t.sentence_end_punct && !(t.semicolon_final && t.line_end)) {
            t.sentbreak = false;
            continue;
        }
        const Token current = decision_token(tokens, t);
        if (i + 1 < n) {
            const Token next = decision_token(tokens, tokens.items[i + 1]);
            t.sentbreak = decide_break(p, current, &next, 0.5);
        } else {
            t.sentbreak = decide_break(p, current, nullptr, 0.5);
        }
        break_count += t.sentbreak;
    }
}

void Trainer::collect_ortho_context(const TrainingTokens& tokens) {
    Parameters& p = params;
    std::vector<uint32_t> flags(tokens.types.size());
    std::vector<uint64_t> starts(tokens.types.size());
    bool initial = true;  // the position: first word of a sentence, or inside one
    for (const TrainingTokens::Item& t : tokens.items) {
        if (t.paragraph_start) initial = true;
        const uint32_t key = t.sentbreak ? tokens.key(t) : t.type;
        if (t.first_upper) flags[key] |= initial ? kOrthoUpperInitial : kOrthoUpperInternal;
        else if (t.first_lower) flags[key] |= initial ? kOrthoLowerInitial : kOrthoLowerInternal;
        if (initial && t.alphanumeric) ++starts[tokens.key(t)];
        if (t.sentbreak) initial = true;
        else if (!t.paragraph_start && t.alphanumeric) initial = false;
    }
    for (size_t id = 0; id < tokens.types.size(); ++id) {
        if (flags[id] != 0) {
            auto it = p.ortho_context.find(tokens.types[id]);
            if (it == p.ortho_context.end()) it = p.ortho_context.emplace(tokens.types[id], 0u).first;
            it->second |= flags[id];
        }
        if (starts[id] != 0) add_saturating(stats_for(p, tokens.types[id]).count_as_starter, starts[id]);
    }
}

namespace {

// A collocation candidate: a period-final token that is not a break, and the
// type of the token after it (without its period when that one breaks).
void count_pair(PairCounts& pairs, const TrainingTokens& tokens, const TrainingTokens::Item& t,
                const TrainingTokens::Item& u) {
    if (u.first_lower || (t.paragraph_start && u.first_upper) || !t.abbr)
        ++pairs[pair_key(tokens.key(t), u.sentbreak ? tokens.key(u) : u.type)];
}

}  // namespace

void Trainer::count_candidates_one_shot(const TrainingTokens& tokens) {
    PairCounts pairs;
    std::vector<uint64_t> starters(tokens.types.size());
    for (size_t i = 0; i + 1 < tokens.items.size(); ++i) {
        const TrainingTokens::Item& t = tokens.items[i];
        const TrainingTokens::Item& u = tokens.items[i + 1];
        if (!t.period_final) continue;
        if (!t.sentbreak) count_pair(pairs, tokens, t, u);
        else ++starters[u.type];
    }
    add_pairs(pair_counts, tokens, pairs);
    add_starters(starter_counts, tokens, starters);
}

void Trainer::count_candidates_incremental(const TrainingTokens& tokens) {
    PairCounts pairs;
    std::vector<uint64_t> starters(tokens.types.size());
    for (size_t i = 0; i < tokens.items.size(); ++i) {
        const TrainingTokens::Item& c = tokens.items[i];
        if (i > 0 && tokens.items[i - 1].period_final && !tokens.items[i - 1].sentbreak)
            count_pair(pairs, tokens, tokens.items[i - 1], c);
        if (c.sentbreak) ++starters[tokens.key(c)];
        else if (c.paragraph_start) ++starters[c.type];
    }
    add_pairs(pair_counts, tokens, pairs);
    add_starters(starter_counts, tokens, starters);
}

// ------------------------------------------------------------ derivation
//
// Each step only inserts into the model's maps and sets, and what it inserts
// for one key never depends on another key, so the distributions are visited
// in their own order, unsorted: sorting them by count would change nothing.

void Trainer::find_abbreviations() {
    const uint64_t n = type_counts.total;
    for (const auto& [type, with] : type_counts.counts) {
        if (!is_abbreviation_shape(type, options.max_abbrev_len)) continue;
        const std::string_view body = std::string_view(type).substr(0, type.size() - 1);
        const uint64_t without = type_counts.count(body);
        if (without > 2 * with) continue;
        const double score = abbreviation_score(body, with, without, period_token_count, n);
        double threshold = options.abbrev_threshold;
        if (static_cast<double>(with) / static_cast<double>(with + without) >= options.abbrev_period_ratio)
            threshold /= 2;
        if (score >= threshold) add_learned_abbreviation(params, body, with, without, score);
    }
}

void Trainer::find_collocations() {
    const TypeFreqDist& types = type_counts;
    const uint64_t n = types.total;
    const uint64_t min_count = std::max<uint64_t>(
        1, static_cast<uint64_t>(std::floor(options.min_colloc_freq_ratio * static_cast<double>(n))));
    std::string dotted;
    const auto count_with_dotted = [&](const std::string& type) {
        dotted.assign(type);
        dotted += '.';
        return types.count(type) + types.count(dotted);
    };
    for (const auto& [pair, c] : pair_counts.counts) {
        if (c < min_count) continue;
        const uint64_t ca = count_with_dotted(pair.first);
        const uint64_t cb = count_with_dotted(pair.second);
        const double llr = collocation_log_likelihood(ca, cb, c, n);
        if (n > 0 && ca > 0 && llr >= options.colloc_threshold &&
            static_cast<double>(cb) / static_cast<double>(c) < static_cast<double>(n) / static_cast<double>(ca)) {
            std::string a, b;
            to_lower_full(pair.first, a);
            to_lower_full(pair.second, b);
            params.add_collocation(std::move(a), std::move(b));
        }
    }
}

void Trainer::find_starters_one_shot() {
    const uint64_t n = type_counts.total;
    const uint64_t breaks = break_count;
    const auto min_count = static_cast<uint64_t>(std::floor(options.min_starter_freq_ratio * static_cast<double>(n)));
    for (const auto& [type, c] : starter_counts.counts) {
        const uint64_t tc = type_counts.count(type);
        if (c < min_count || c > tc) continue;
        const double llr = collocation_log_likelihood(breaks, tc, c, n);
        if (c > 0 && n > 0 && breaks > 0 && llr >= options.starter_threshold &&
            static_cast<double>(tc) / static_cast<double>(c) < static_cast<double>(n) / static_cast<double>(breaks))
            params.add_sent_starter(type);
    }
}

void Trainer::find_starters_final() {
    const uint64_t n = type_counts.total;
    if (n == 0) return;  // nothing counted: no candidate has a count of its type
    for (const auto& [type, c] : starter_counts.counts) {
        if (!(static_cast<double>(c) / static_cast<double>(n) >= options.min_starter_freq_ratio)) continue;
        if (options.starter_filter && (!any_char(type, is_letter_cp) || type.starts_with(kNumberType))) continue;
        const uint64_t tc = type_counts.count(type);
        if (tc == 0 || break_count == 0) continue;
        const double p = static_cast<double>(c) / static_cast<double>(n);
        const double score = period_log_likelihood(static_cast<double>(tc), static_cast<double>(c), p);
        if (score > options.starter_threshold) params.add_sent_starter(type);
    }
}

// ------------------------------------------------------------ the training calls

SharedParameters Trainer::train(std::string_view text, Verbosity verbosity) {
    const bool verbose = verbosity == Verbosity::Report;
    if (verbose)
        report_line("Starting training on " + std::to_string(unicode::count_chars(text.data(), text.size())) +
                    " characters...\n");
    TrainingTokens tokens = annotate_training_tokens(text);
    if (verbose) report_line("Found " + std::to_string(tokens.items.size()) + " tokens\n");
    count_tokens(tokens);
    find_abbreviations();
    first_pass(tokens);
    collect_ortho_context(tokens);
    count_candidates_one_shot(tokens);
    find_collocations();
    find_starters_one_shot();
    return finish(verbosity);
}

void Trainer::train_incremental(std::string_view text) {
    TrainingTokens tokens = annotate_training_tokens(text);
    count_tokens(tokens);
    first_pass(tokens);
    collect_ortho_context(tokens);
    count_candidates_incremental(tokens);
}

SharedParameters Trainer::finalize(Verbosity verbosity) {
    find_abbreviations();
    find_collocations();
    find_starters_final();
    return finish(verbosity);
}

SharedParameters Trainer::finish(Verbosity verbosity) {
    params.rebuild_lookups();
    if (verbosity == Verbosity::Report) report_final(params);
    return std::make_shared<const Parameters>(params);
}

}  // namespace vesk::core::punkt
