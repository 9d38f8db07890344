#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <utility>
#include <vector>

namespace velmar {

// A converted text told as its input with some runs of characters replaced: what a conversion
// changed, without a copy of all that it left as it was. The output is written piece by piece,
// spans of the input between replacement texts, so that no whole-file text is ever built.
class TextEdits {
public:
    // Replaces the input's characters from `from` up to `to` (not included) by `with`. Runs
    // come in input order and do not overlap; an empty run inserts.
    void replace(qsizetype from, qsizetype to, QStringView with) {
        open(from, to);
        texts_ += with;
        close();
    }

    // The same with a replacement text appended to the returned text, up to close().
    QString& open(qsizetype from, qsizetype to) {
        runs_.push_back({from, to, texts_.size(), 0});
        return texts_;
    }
    void close() { runs_.back().textTo = texts_.size(); }

    // The runs of `other` in order with those of this, which all lie in other's gaps or wholly
    // inside one of other's runs, where they are dropped: other's runs were made on the text
    // with this one's applied, and each of them swallows what it covers. False when a run of
    // this one straddles an end of one of other's.
    bool mergeUnder(const TextEdits& other) {
        TextEdits merged;
        merged.texts_.reserve(texts_.size() + other.texts_.size());
        std::size_t mine = 0;
        for (const Run& run : other.runs_) {
            for (; mine < runs_.size() && runs_[mine].from < run.from; ++mine) {
                if (runs_[mine].to > run.from)
                    return false;
                merged.copyRun(*this, runs_[mine]);
            }
            for (; mine < runs_.size() && runs_[mine].from <= run.to; ++mine) {
                // An insertion at the end stands before the character there, so inside; a
                // replacement that begins there replaces that character, after the run.
                if (runs_[mine].from == run.to && runs_[mine].to > runs_[mine].from)
                    break;
                if (runs_[mine].to > run.to)
                    return false;
            }
            merged.copyRun(other, run);
        }
        for (; mine < runs_.size(); ++mine)
            merged.copyRun(*this, runs_[mine]);
        *this = std::move(merged);
        return true;
    }

    bool isEmpty() const { return runs_.empty(); }

    // The runs of `later`, all behind these, after these: copied whole, since a large text's
    // edits are joined from those of its parts.
    void append(const TextEdits& later) {
        const qsizetype shift = texts_.size();
        texts_ += later.texts_;
        runs_.reserve(runs_.size() + later.runs_.size());
        for (Run run : later.runs_) {
            run.textFrom += shift;
            run.textTo += shift;
            runs_.push_back(run);
        }
    }

    // Room for `runs` runs and `characters` characters of replacement text in all.
    void reserve(std::size_t runs, qsizetype characters) {
        runs_.reserve(runs);
        texts_.reserve(characters);
    }

    std::size_t runCount() const { return runs_.size(); }
    qsizetype textSize() const { return texts_.size(); }

    // The first run that begins at or after `position`.
    std::size_t firstRunFrom(qsizetype position) const {
        return std::size_t(
            std::lower_bound(runs_.begin(), runs_.end(), position,
                             [](const Run& run, qsizetype at) { return run.from < at; }) -
            runs_.begin());
    }

    // Calls `piece` with each piece of the output in order; empty pieces are left out.
    template <typename Piece> void forEachPiece(QStringView input, Piece&& piece) const {
        forEachPieceWithin(input, 0, input.size(), piece);
    }

    // The same for the output of the input's characters from `from` up to `to`, where all the
    // runs lie.
    template <typename Piece>
    void forEachPieceWithin(QStringView input, qsizetype from, qsizetype to, Piece&& piece) const {
        qsizetype at = from;
        for (const Run& run : runs_) {
            if (run.from > at)
                piece(input.sliced(at, run.from - at));
            if (run.textTo > run.textFrom)
                piece(QStringView(texts_).sliced(run.textFrom, run.textTo - run.textFrom));
            at = run.to;
        }
        if (at < to)
            piece(input.sliced(at, to - at));
    }

    qsizetype outputSize(qsizetype inputSize) const {
        qsizetype size = inputSize;
        for (const Run& run : runs_)
            size += (run.textTo - run.textFrom) - (run.to - run.from);
        return size;
    }

    QString applied(QStringView input) const {
        QString out;
        out.reserve(outputSize(input.size()));
        forEachPiece(input, [&out](QStringView piece) { out += piece; });
        return out;
    }

    // The input from `from` up to `to` with the runs that begin in it applied, an insertion at
    // `to` included; `scratch` holds the text when a run is among them.
    QStringView appliedWithin(QStringView input, qsizetype from, qsizetype to,
                              std::size_t& firstRun, QString& scratch) const {
        while (firstRun < runs_.size() && runs_[firstRun].from < from)
            ++firstRun;
        if (firstRun >= runs_.size() || runs_[firstRun].from > to)
            return input.sliced(from, to - from);
        scratch.resize(0);
        appendApplied(scratch, input, from, to, firstRun, true);
        return scratch;
    }

    // Appends the same without a run that begins at `to`: what stands before a text of the
    // caller's that takes the place of what follows.
    void appendAppliedBefore(QString& out, QStringView input, qsizetype from, qsizetype to,
                             std::size_t& firstRun) const {
        while (firstRun < runs_.size() && runs_[firstRun].from < from)
            ++firstRun;
        appendApplied(out, input, from, to, firstRun, false);
    }

private:
    struct Run {
        qsizetype from;
        qsizetype to;
        qsizetype textFrom;
        qsizetype textTo;
    };

    void appendApplied(QString& out, QStringView input, qsizetype from, qsizetype to,
                       std::size_t firstRun, bool withRunAtTo) const {
        qsizetype at = from;
        for (std::size_t r = firstRun;
             r < runs_.size() && (runs_[r].from < to || (withRunAtTo && runs_[r].from == to));
             ++r) {
            const Run& run = runs_[r];
            out += input.sliced(at, run.from - at);
            out += QStringView(texts_).sliced(run.textFrom, run.textTo - run.textFrom);
            at = run.to;
        }
        if (at < to)
            out += input.sliced(at, to - at);
    }

    void copyRun(const TextEdits& source, const Run& run) {
        runs_.push_back({run.from, run.to, texts_.size(), 0});
        texts_ += QStringView(source.texts_).sliced(run.textFrom, run.textTo - run.textFrom);
        runs_.back().textTo = texts_.size();
    }

    std::vector<Run> runs_;
    QString texts_;
};

} // namespace velmar
