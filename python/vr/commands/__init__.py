"""The commands of vr, one module each (the workflows of vr ops in ops/)."""
