#pragma once

#include "freshness.h"

#include <QWidget>

namespace visual {

// Lies over one instrument or number label of the dashboard and tells how old its value is:
// nothing while it is fresh, a dark veil while it is old, a darker one with "--" while none came.
// The part beneath keeps its own state and shows through unchanged once the value is renewed.
class StaleVeil : public QWidget
{
    Q_OBJECT
public:
    using Age = displaycore::Freshness::Age;

    StaleVeil(QWidget *part, QWidget *parent);

    Age age() const { return age_; }
    // Follows the part's place and size, which a number label changes with its text.
    void show(Age age);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *part_;
    Age age_ = Age::Fresh;
};

} // namespace visual
