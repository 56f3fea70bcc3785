/*
 * Funnels every change of a job's state through assign(), which compares, stores and then signals,
 * so the other methods only choose the four values.
 */
#include "Corvel/Services/JobProgress.h"

namespace corvel {

namespace {

// A null and an empty text differ, which QString's own == does not tell.
bool sameText(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }

} // namespace

void JobProgress::assign(bool running, double fraction, const QString& summary, const QString& error)
{
    // Repeating the same state stays silent.
    if (running_ == running && fraction_ == fraction && sameText(summary_, summary) && sameText(error_, error))
        return;
    // All four fields are set before the signal, so a listener never reads a half-updated state.
    running_ = running;
    fraction_ = fraction;
    summary_ = summary;
    error_ = error;
    emit changed();
}

void JobProgress::start(const QString& line) { assign(true, 0, line, QString()); }

void JobProgress::report(const QString& line, std::optional<double> fraction)
{
    // Without a fraction the last one stays: after 0.4, a new line alone still shows 0.4. The
    // running flag is kept too, so a report does not start a job.
    assign(running_, fraction.value_or(fraction_), line, error_);
}

void JobProgress::setFraction(double value) { assign(running_, value, summary_, error_); }

void JobProgress::finish(const QString& summary) { assign(false, 0, summary, QString()); }

void JobProgress::fail(const QString& error) { assign(false, 0, QString(), error); }

void JobProgress::reset() { assign(false, 0, QString(), QString()); }

} // namespace corvel
