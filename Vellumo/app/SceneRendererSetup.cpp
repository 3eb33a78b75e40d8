#include "app/SceneRendererSetup.h"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdlib>

namespace vellumo {

namespace {

bool graphicsDevicePresent()
{
    const QDir dri(QStringLiteral("/dev/dri"));
    if (!dri.entryList({QStringLiteral("renderD*"), QStringLiteral("card*")}, QDir::System).isEmpty()) return true;
    // The vendor driver without kernel mode setting has only its own nodes.
    return !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("nvidia[0-9]*")}, QDir::System).isEmpty();
}

std::optional<std::string> openGlRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<std::string> renderer = name != nullptr ? std::optional<std::string>(name) : std::nullopt;
    context.doneCurrent();
    return renderer;
}

} // namespace

SceneRendererChoice setUpSceneRenderer()
{
    SceneRendererFacts facts;
    facts.chosenByUser = !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
    facts.openGlForcedToSoftware = environmentSaysYes(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
    facts.graphicsDevicePresent = graphicsDevicePresent();
    facts.openGlRenderer = openGlRenderer;
    SceneRendererChoice choice = chooseSceneRenderer(facts);
    if (choice.renderer == SceneRenderer::software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return choice;
}

} // namespace vellumo
