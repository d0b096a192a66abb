// Company logos: decoding 200 typical logos (512 x 512 PNGs, as a logo service hands them out)
// scaled to the 80 device pixels of a 40 px frame at 2x, against decoding them at full size,
// and what the cache then holds (bytes_held: the pixel data of the 200 decoded images).

#include "api/ImageCache.h"
#include "api/ImageLoader.h"
#include "BenchMain.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace quorvane;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int logoCount = 200;
constexpr int logoSide = 512;

// A logo like most: a rounded square in a gradient, a mark of a few anti-aliased shapes,
// transparent corners. Each of the 200 differs in colours and shapes.
QByteArray typicalLogo(int index, const char* format)
{
    std::mt19937 random(20240601 + index);
    const auto hue = [&] { return int(random() % 360); };
    QImage image(logoSide, logoSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient background(0, 0, logoSide, logoSide);
    const int base = hue();
    background.setColorAt(0, QColor::fromHsv(base, 200, 230));
    background.setColorAt(1, QColor::fromHsv((base + 40) % 360, 220, 160));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(0, 0, logoSide, logoSide), 96, 96);
    painter.setBrush(QColor(255, 255, 255, 235));
    const int shapes = 2 + int(random() % 3);
    for (int s = 0; s < shapes; ++s) {
        const qreal x = 96 + random() % 220;
        const qreal y = 96 + random() % 220;
        const qreal w = 80 + random() % 120;
        QPainterPath path;
        if (s % 2 == 0)
            path.addEllipse(QRectF(x, y, w, w));
        else
            path.addRoundedRect(QRectF(x, y, w, w * 0.6), 20, 20);
        painter.drawPath(path);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

const std::vector<QByteArray>& logos(bool jpeg)
{
    static const auto make = [](const char* format) {
        std::vector<QByteArray> made;
        for (int i = 0; i < logoCount; ++i)
            made.push_back(typicalLogo(i, format));
        return made;
    };
    static const std::vector<QByteArray> png = make("PNG");
    static const std::vector<QByteArray> jpg = make("JPEG");
    return jpeg ? jpg : png;
}

// Decodes the 200 logos into a fresh cache each iteration; state.range(0) is the frame in
// device pixels (0: full size), state.range(1) 0 for PNG, 1 for JPEG.
void BM_DecodeLogos(benchmark::State& state)
{
    const std::vector<QByteArray>& bytes = logos(state.range(1) == 1);
    const QSize frame =
        state.range(0) > 0 ? QSize(int(state.range(0)), int(state.range(0))) : QSize();
    qint64 held = 0;
    qint64 encoded = 0;
    for (const QByteArray& logo : bytes)
        encoded += logo.size();
    for (auto _ : state) {
        ImageCache cache;
        for (int i = 0; i < logoCount; ++i) {
            QImage image = ImageLoader::decode(bytes[i], frame);
            if (image.isNull()) {
                state.SkipWithError("a logo did not decode");
                return;
            }
            cache.setObject(u"https://logos.example/"_s + QString::number(i) + u".png"_s, image);
        }
        held = cache.bytesHeld();
        benchmark::DoNotOptimize(held);
    }
    state.counters["logos"] = logoCount;
    state.counters["file_bytes"] = benchmark::Counter(
        double(encoded), benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
    state.counters["bytes_held"] = benchmark::Counter(double(held), benchmark::Counter::kDefaults,
                                                      benchmark::Counter::OneK::kIs1024);
    state.counters["per_logo"] =
        benchmark::Counter(double(logoCount), benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

} // namespace

// The PNG pair is the one that matters (logos are PNGs as a rule); JPEG shows a decoder that
// scales natively.
BENCHMARK(BM_DecodeLogos)
    ->ArgNames({"frame_px", "jpeg"})
    ->Args({80, 0})
    ->Args({0, 0})
    ->Args({80, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Image format plugins (JPEG and others) are found through the application's library paths.
    return quorvane::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
