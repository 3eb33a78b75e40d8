import Vellumo.Onboarding

// The introduction over the window on first launch.
OnboardingView {}
